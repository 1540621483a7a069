#!/usr/bin/env bash
# Set up, build and run the whole test suite, then the same unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency stress tests under ThreadSanitizer, and the saved-state
# fuzzer for a bounded time. Every stage runs even when an earlier one failed; the last line says
# which failed. Exit status 0 only when all passed.
#
# Build trees go beside the sources (build, build-asan, build-tsan, build-fuzz), or under
# TARVOCK_BUILD_ROOT when it is set. TARVOCK_FUZZ_SECONDS sets the fuzzing time (default 60),
# TARVOCK_FUZZ_SEED its random seed (default 1; 0 picks one at random).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
buildRoot="${TARVOCK_BUILD_ROOT:-$root}"
fuzzSeconds="${TARVOCK_FUZZ_SECONDS:-60}"
fuzzSeed="${TARVOCK_FUZZ_SEED:-1}"

# Share compiled objects between the trees of this checkout.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

# Every tree states all of its options, whatever an earlier command left in its cache
# (scripts/main.sh configures `build` without the tests, for one).
plainOptions=(-DCMAKE_BUILD_TYPE=Release -DTARVOCK_BUILD_TESTS=ON -DTARVOCK_BUILD_PLUGINS=ON
              -DTARVOCK_BUILD_HOST_TESTS=ON -DTARVOCK_BUILD_BENCH=OFF -DTARVOCK_SANITIZE= -DTARVOCK_FUZZ=OFF)
# Sanitizer trees need only the unit and stress tests, not the plug-in formats or the host tests.
# -O1 is the sanitizers' own advice: much quicker to compile than -O3, still fast enough to run.
sanitizerOptions=(-DTARVOCK_BUILD_TESTS=ON -DTARVOCK_BUILD_PLUGINS=OFF -DTARVOCK_BUILD_HOST_TESTS=OFF
                  -DTARVOCK_BUILD_BENCH=OFF
                  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

# A test run that runs nothing must fail, not pass.
ctestOptions=(--output-on-failure --no-tests=error)

# Any sanitizer report fails the test that produced it.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"

started=$SECONDS
passed=()
failed=()

stage()
{
    local name="$1"
    shift
    echo
    echo "=== $name"
    local stageStart=$SECONDS
    if "$@"; then
        passed+=("$name")
        echo "=== $name passed in $((SECONDS - stageStart)) s"
    else
        failed+=("$name")
        echo "=== $name FAILED after $((SECONDS - stageStart)) s"
    fi
}

# configure TREE [cmake arguments...]
configure()
{
    local tree="$1"
    shift
    cmake -S "$root" -B "$tree" -G Ninja "$@" >/dev/null
}

plainTests()
{
    local tree="$buildRoot/build"
    configure "$tree" "${plainOptions[@]}" && cmake --build "$tree" -j2 && (cd "$tree" && ctest "${ctestOptions[@]}" -j2)
}

addressSanitizerTests()
{
    local tree="$buildRoot/build-asan"
    configure "$tree" -DTARVOCK_SANITIZE=address -DTARVOCK_FUZZ=OFF "${sanitizerOptions[@]}" \
        && cmake --build "$tree" --target tarvock_tests -j2 \
        && (cd "$tree" && ctest -L unit "${ctestOptions[@]}" -j2)
}

threadSanitizerTests()
{
    local tree="$buildRoot/build-tsan"
    configure "$tree" -DTARVOCK_SANITIZE=thread -DTARVOCK_FUZZ=OFF "${sanitizerOptions[@]}" \
        && cmake --build "$tree" --target tarvock_stress_tests -j2 \
        && (cd "$tree" && ctest -L stress "${ctestOptions[@]}")
}

stateFuzzing()
{
    local tree="$buildRoot/build-fuzz"
    CC=clang CXX=clang++ configure "$tree" -DTARVOCK_FUZZ=ON -DTARVOCK_SANITIZE= "${sanitizerOptions[@]}" \
        && cmake --build "$tree" --target tarvock_state_fuzzer -j2 || return 1

    # New findings go to a scratch corpus, so the committed seeds stay as they are.
    local corpus="$tree/fuzz-corpus"
    mkdir -p "$corpus"
    # A fixed seed keeps the gate repeatable; set TARVOCK_FUZZ_SEED=0 for a random one.
    "$tree/bin/tarvock_state_fuzzer" -seed="$fuzzSeed" -max_total_time="$fuzzSeconds" -timeout=10 -rss_limit_mb=2048 \
        -dict="$root/tests/fuzz/state.dict" -artifact_prefix="$tree/" -print_final_stats=1 \
        "$corpus" "$root/tests/fuzz/corpus/state"
}

stage "setup" "$root/scripts/setup.sh"
stage "plain build and tests" plainTests
stage "address+undefined sanitizer unit tests" addressSanitizerTests
stage "thread sanitizer stress tests" threadSanitizerTests
stage "saved-state fuzzing (${fuzzSeconds} s)" stateFuzzing

minutes=$(((SECONDS - started) / 60))
seconds=$(((SECONDS - started) % 60))
echo
if [ ${#failed[@]} -eq 0 ]; then
    echo "test.sh: PASS, all ${#passed[@]} stages in ${minutes}m${seconds}s"
    echo "stages: ${#passed[@]} passed, 0 failed"
else
    echo "test.sh: FAIL in ${minutes}m${seconds}s: $(IFS=';'; echo "${failed[*]}") (passed: ${#passed[@]} of $((${#passed[@]} + ${#failed[@]})))"
    echo "stages: ${#passed[@]} passed, ${#failed[@]} failed"
    exit 1
fi
