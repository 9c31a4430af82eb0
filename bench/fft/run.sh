#!/usr/bin/env bash
# Benchmark: our transform against numpy's FFT on the same lengths
# (2^20, 3*5*7*11*13*17 = 255255, the prime 10007 and a prime near 10^6),
# printing both times and their ratio. Not a test: run it by hand.
# The transform is compiled here with -O2 (the native test tree is a
# sanitizer debug build).
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/bench
mkdir -p "$out"
g++ -O2 -std=c++17 -I. tavi/tools/fft/fft.cpp bench/fft/fft_bench.cpp -o "$out/fft_bench"
sizes=(1048576 255255 10007 1000003 "$@")
ours=$("$out/fft_bench" "${sizes[@]}")
theirs=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/fft/numpy_bench.py "${sizes[@]}")
printf '%10s %12s %12s %8s\n' n "ours ms" "numpy ms" ratio
paste <(echo "$ours") <(echo "$theirs") | while read -r n a _ b; do
    awk -v n="$n" -v a="$a" -v b="$b" 'BEGIN { printf "%10d %12.3f %12.3f %8.2f\n", n, a, b, a / b }'
done
