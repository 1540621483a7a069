#!/usr/bin/env bash
# For an intended change of sound. Builds the plain tree, renders the golden states with the
# current code, prints what changed against the committed outputs (loudness, levels, octave bands)
# and how closely the engine still follows the plain reference chain; with --write it then
# rewrites the golden outputs in tests/data/golden and checks that the golden test passes on them.
#
# The plain reference chain (tests/engine/reference) is code: it gets the same change by hand,
# written the plain per-sample way. The outputs are only rewritten while the engine matches it
# to -100 dB, so the two cannot drift apart.
#
# Usage: scripts/accept-sound-change.sh [--write]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tree="${TARVOCK_BUILD_ROOT:-$root}/build"
golden="$root/tests/data/golden"
write=0
[ "${1:-}" = "--write" ] && write=1

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

# The plain tree's options (scripts/test.sh), all stated.
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOCK_BUILD_TESTS=ON -DTARVOCK_BUILD_PLUGINS=ON \
    -DTARVOCK_BUILD_HOST_TESTS=ON -DTARVOCK_BUILD_BENCH=OFF -DTARVOCK_SANITIZE= -DTARVOCK_FUZZ=OFF >/dev/null
cmake --build "$tree" --target tarvock-render tarvock_tests -j2 >/dev/null

render="$tree/bin/tarvock-render"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

echo "=== Engine against the plain reference chain (worst band of each case; must stay below -100 dB)"
equivalence=0
"$tree/bin/tarvock_tests" --gtest_filter='RatesLayoutsSettings/FastPathEquivalence.*' \
    --gtest_output="json:$scratch/equivalence.json" >"$scratch/equivalence.log" 2>&1 || equivalence=1
python3 - "$scratch/equivalence.json" <<'PY'
import json, sys
for suite in json.load(open(sys.argv[1]))["testsuites"]:
    for test in suite["testsuite"]:
        status = "FAILED" if test.get("failures") else "ok"
        case = test["name"].split("/")[-1]
        print(f"  {case:<24} {test.get('worstRelativeErrorDb', '?'):>7} dB  {status}")
PY

for state in "$golden"/*.state; do
    name="$(basename "$state" .state)"
    echo
    echo "=== $name: committed output -> this build"
    # Blocks of 512 at the input's 44.1 kHz, unaligned, 32-bit float: as the golden test renders.
    "$render" "$golden/input.wav" --state "$state" --output "$scratch/$name.wav" --bits 32 --block 512 --quiet
    # Each file measured as the input of a bypassed render, so both go through the same meter.
    for which in old new; do
        file="$golden/$name.wav"
        [ "$which" = new ] && file="$scratch/$name.wav"
        "$render" "$file" --set bypass=on --output "$scratch/$which-bypassed.wav" --report "$scratch/$name-$which.json" --quiet
    done
    python3 "$root/scripts/compare-renders.py" "$golden/$name.wav" "$scratch/$name.wav" \
        "$scratch/$name-old.json" "$scratch/$name-new.json"
done

echo
if [ "$write" -eq 0 ]; then
    echo "Nothing written. Run again with --write to make these the golden outputs."
    exit 0
fi

if [ "$equivalence" -ne 0 ]; then
    echo "Not written: the engine no longer matches the plain reference chain. Give tests/engine/reference"
    echo "the same change first (see CONTRIBUTING.md); the failing cases are in the list above."
    exit 1
fi

for state in "$golden"/*.state; do
    name="$(basename "$state" .state)"
    cp "$scratch/$name.wav" "$golden/$name.wav"
    echo "Wrote tests/data/golden/$name.wav"
done

"$tree/bin/tarvock_tests" --gtest_filter='GoldenStates.*' >/dev/null
echo "The golden test passes on the new outputs."
