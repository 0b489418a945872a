#!/usr/bin/env bash
# Hand-run check (not a CI test): builds the application's code and every test program with
# ThreadSanitizer into build-tsan/ and runs the suite there. Tk, Tcl and the other libraries
# stay uninstrumented; the code that shares data between the window's thread and the workers
# is ours. A data race ends the test that met it with a report.
#
# Usage: scripts/sanitize-threads.sh [CTEST ARGS...]   (e.g. -R Customer -j4)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tsan"
sanitize="-fsanitize=thread -fno-omit-frame-pointer"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DTARNLOW_TK_JOBS=4 >/dev/null
nice cmake --build "$build" -j4
# Two reports that are not races of ours: Tcl makes its mutexes on first use after an
# unlocked check (libtcl is not instrumented, so the lock around the making is not seen), and
# libstdc++ counts an exception_ptr's references with atomics it does not see either.
# A failed allocation returns null, as the C library's does (tests limit the address space).
suppressions="$build/tsan.supp"
printf 'race:%s\n' libtcl8.6.so 'std::__exception_ptr::exception_ptr::_M_release' >"$suppressions"
export TSAN_OPTIONS="halt_on_error=1:allocator_may_return_null=1:second_deadlock_stack=1:history_size=4:suppressions=$suppressions"
cd "$build"
ctest_cmd=(ctest --output-on-failure --parallel 4 "$@")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "${ctest_cmd[@]}"
fi
exec "${ctest_cmd[@]}"
