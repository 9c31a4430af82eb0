#!/usr/bin/env bash
# Installs what is missing, builds the trees and runs every test: native
# unit tests (ASan/UBSan), the link engine and sync tests under
# ThreadSanitizer, a short run of every fuzz target (scripts/fuzz.sh),
# the Windows tests of the 32-bit build under 32-bit Wine, and the pytest
# suites (simulator, end-to-end, USB programs), which run the same 32-bit
# build. Where this machine cannot execute 32-bit processes, the Windows tests
# run the 64-bit twin of the build instead (scripts/wine-env.sh). Exit
# status 0 only when all pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

source scripts/wine-env.sh
status=0
echo "== native unit tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/native -j "$(nproc)" --output-on-failure || status=1
echo "== link engine and sync tests under ThreadSanitizer (any report fails)"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build/tsan -j 2 --output-on-failure || status=1
echo "== fuzz targets (a fixed number of inputs each)"
scripts/fuzz.sh || status=1

xvfb_start
trap 'wineserver_end; xvfb_stop' EXIT
wine_prefix_init   # and one server for the whole run
echo "== Windows tests of build/$TAVI_WINTREE under $WINEARCH Wine ($TAVI_WINE, prefix $WINEPREFIX)"
# No test may wait for a click: the library logs its message boxes here
# instead of showing them (tests that check boxes set their own file).
mkdir -p build/wine
export TAVI_MSGBOX_LOG="Z:$(echo "$PWD/build/wine/msgbox.log" | tr / '\\')"
rm -f build/wine/msgbox.log
# The window tests save pictures of the windows they draw in build/artifacts;
# those of an earlier run must not pass for this run's.
rm -f build/artifacts/*.bmp
ctest --test-dir "build/$TAVI_WINTREE" -j 4 --output-on-failure || status=1
echo "== window pictures saved in build/artifacts:" $(cd build/artifacts 2>/dev/null && ls *.bmp 2>/dev/null)

echo "== pytest (Windows programs of build/$TAVI_WINTREE)"
pytest_dirs=()
for d in sim/tests tests/e2e usbtools/tests; do
    compgen -G "$d/test_*.py" >/dev/null && pytest_dirs+=("$d")
done
if [ ${#pytest_dirs[@]} -gt 0 ]; then
    /usr/bin/python3 -m pytest -q -p no:cacheprovider "${pytest_dirs[@]}" || status=1
fi
[ $status -eq 0 ] && echo "== all tests passed" || echo "== TESTS FAILED"
exit $status
