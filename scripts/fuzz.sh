#!/usr/bin/env bash
# Builds the fuzz tree (build/fuzz: clang, libFuzzer, ASan and UBSan) and
# runs every fuzz target of tests/fuzz for a fixed number of inputs from its
# seed corpus. Exit status 0 only when no target reports a fault.
#
#   scripts/fuzz.sh [--build-only] [target...]
#   TAVI_FUZZ_RUNS  inputs per target (default 20000; the configuration
#                   folder target, which writes a folder per input, a quarter)
#   TAVI_FUZZ_SEED  random seed (default 1, so that every run tries the same
#                   inputs; 0 lets libFuzzer pick one)
# An input that makes a target fail is kept as build/fuzz/artifacts/<target>-*;
# run the target on that file to see the fault again.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = "--build-only" ]; then build_only=1; shift; fi
[ -f build/fuzz/build.ninja ] ||
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVI_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$(( $(nproc) > 4 ? 4 : $(nproc) ))"
[ $build_only -eq 1 ] && exit 0

runs=${TAVI_FUZZ_RUNS:-20000}
seed=${TAVI_FUZZ_SEED:-1}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
rm -rf build/fuzz/seeds
/usr/bin/python3 tests/fuzz/make_seeds.py . build/fuzz/seeds
mkdir -p build/fuzz/artifacts build/fuzz/logs
# The targets that read files write them to a scratch folder: in memory
# where the machine has one.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
status=0
for t in "${targets[@]}"; do
    corpus=$(mktemp -d)   # what the run finds; the seeds stay as they are
    mkdir -p "build/fuzz/seeds/$t"
    n=$runs
    [ "$t" = config_folder_fuzz ] && n=$(( (runs + 3) / 4 ))
    start=$SECONDS
    if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "build/fuzz/bin/$t" -runs="$n" -seed="$seed" -timeout=20 -rss_limit_mb=2048 \
            -max_len=16384 -artifact_prefix="build/fuzz/artifacts/$t-" \
            "$corpus" "build/fuzz/seeds/$t" >"build/fuzz/logs/$t.log" 2>&1; then
        echo "== fuzz $t: $n inputs, no fault ($((SECONDS - start)) s)"
    else
        echo "== fuzz $t: FAULT (build/fuzz/logs/$t.log)"
        grep -E 'ERROR|check failed|runtime error|SUMMARY|Test unit written' "build/fuzz/logs/$t.log" | head -20
        status=1
    fi
    rm -rf "$corpus"
done
exit $status
