#!/usr/bin/env bash
# The README's recipe for a catalogue on many machines, run on this one: GNU parallel starts one
# renderer per file (here all on the local machine, ":"), each writes its own JSON report, and jq
# merges them. The files must be the very bytes one batch render gives.
#
# Usage: catalogue_parallel.sh RENDER_BINARY
# Exit 77 (skipped) where GNU parallel or jq is not installed.
set -euo pipefail
render="$(realpath "$1")"

for tool in parallel jq cmp; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvock-catalogue-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The recipe calls the renderer by name, as it would be on every machine of a cluster.
mkdir bin
ln -s "$render" bin/tarvock-render
export PATH="$work/bin:$PATH"

# A small catalogue in three formats, one name with a space (the recipe must quote it).
mkdir catalogue
tarvock-render --output catalogue/a.wav --bits 24 --quiet
tarvock-render --output catalogue/b.flac --set satmix=80 --quiet
tarvock-render --output "catalogue/c d.aiff" --bits 16 --set bypass=on --quiet

settings=(--set release=40 --set compmix=60 --align)

# One batch on this machine: the reference.
tarvock-render catalogue --output-dir batch --jobs 2 --quiet "${settings[@]}" --report batch.json

# The recipe: one process per file, two at a time here.
mkdir -p out reports
find catalogue -type f | parallel --will-cite --sshlogin 2/: --joblog jobs.log \
    tarvock-render {} --output-dir out --jobs 1 --quiet "${settings[@]}" --report "reports/{#}.json"
jq -s '{ok: all(.[]; .ok), failed: (map(.failed) | add), files: [.[].files[]]}' reports/*.json > catalogue.json

status=0
[ "$(jq '.files | length' catalogue.json)" -eq 3 ] || { echo "FAIL: merged report lists $(jq '.files | length' catalogue.json) files, not 3"; status=1; }
[ "$(jq '.ok' catalogue.json)" = true ] || { echo "FAIL: merged report is not ok"; status=1; }
[ "$(jq '[.files[].parameters.release] | unique' -c catalogue.json)" = "[40]" ] || { echo "FAIL: settings missing from the reports"; status=1; }
[ "$(awk 'NR > 1 && $7 != 0' jobs.log | wc -l)" -eq 0 ] || { echo "FAIL: a job failed"; cat jobs.log; status=1; }

for name in a.wav b.flac "c d.aiff"; do
    if ! cmp "batch/$name" "out/$name"; then
        echo "FAIL: $name differs between one batch and one process per file"
        status=1
    fi
done

[ $status -eq 0 ] && echo "catalogue: 3 files rendered by parallel, reports merged, bytes as one batch"
exit $status
