#!/usr/bin/env bash
# One command for everything on a Debian machine:
#   ./dev.sh run [ARGUMENTS]
#                     install what building and running needs, build adintro, and run it
#                     with the ARGUMENTS (./dev.sh run --fullscreen)
#   ./dev.sh build    install what building and testing needs, and build everything
#   ./dev.sh test     install what building and testing needs, build, and run every test
#   ./dev.sh package  also install the packaging tools, build the Debian package in
#                     build-deb/ with Debian's own compiler flags, test it and lint it
#   ./dev.sh packages install everything that any of these and the CI steps (.ci/) need
#   ./dev.sh asan     every CTest test again, built with AddressSanitizer and
#                     UndefinedBehaviorSanitizer in build-asan/; any report fails
#   ./dev.sh fuzz [SECONDS]
#                     each fuzz target under libFuzzer for SECONDS (default 30), all at
#                     once, in build-fuzz/; a crash, a sanitizer report or a leak fails
#   ./dev.sh web      install Emscripten, build the web page in build/web/ and serve it
#                     on 127.0.0.1 (MORV_WEB_PORT, default 8000), compressed as a static
#                     server would, printing the address
#   ./dev.sh web-test the web page's test in headless Chromium (it builds the page and
#                     adintro-capture, whose frames the page's must equal)
# MORV_JOBS=N limits the parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")"
jobs=${MORV_JOBS:-$(nproc)}

run_packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libsndfile1-dev libsoxr-dev
              libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev g++-multilib xvfb xauth xdotool x11-utils
               dosbox python3 man-db desktop-file-utils appstream zsh fish libgl1-mesa-dri)
package_packages=(dpkg-dev lintian)
ci_packages=(clang)
web_packages=(emscripten cmake g++ python3)
web_test_packages=(chromium node-ws)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

configure() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORV_WERROR=ON "$@" >/dev/null
}

build() {
  install_missing "${run_packages[@]}" "${test_packages[@]}"
  configure -DBUILD_TESTING=ON
  cmake --build build -j"$jobs"
}

sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# The whole suite under the sanitizers. Reports go to files, so that one from a child
# process whose exit code a test does not look at fails the run as well. The window
# draws with SDL's software renderer: an OpenGL driver leaks as it loads and is unloaded
# before the leak check, which then cannot tell its leaks from ours. The leak that D-Bus
# makes when SDL connects to it is suppressed by tests/sanitizers/lsan.supp.
asan() {
  install_missing "${run_packages[@]}" "${test_packages[@]}"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORV_WERROR=ON -DBUILD_TESTING=ON \
        -DMORV_DOS_PROGRAMS=OFF -DCMAKE_CXX_FLAGS="$sanitize_flags" -DCMAKE_EXE_LINKER_FLAGS="$sanitize_flags" \
        >/dev/null
  cmake --build build-asan -j"$jobs"
  local reports="$PWD/build-asan/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  local status=0
  SDL_RENDER_DRIVER=software \
  ASAN_OPTIONS="log_path=$reports/asan:check_initialization_order=1:detect_stack_use_after_return=1" \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=1
  if [ -n "$(ls -A "$reports")" ]; then
    echo "Sanitizer reports:" >&2
    for report in "$reports"/*; do echo "== $report" >&2; cat "$report" >&2; done
    status=1
  fi
  return $status
}

# libFuzzer comes with Debian's clang, in the compiler runtime package of its version.
install_fuzzer() {
  install_missing "${ci_packages[@]}"
  local version
  version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  install_missing "libclang-rt-$version-dev"
}

fuzz_targets=(fm_player_fuzz opl_log_fuzz fm_module_source_fuzz)

fuzz() {  # SECONDS
  install_missing "${run_packages[@]}" "${test_packages[@]}"
  install_fuzzer
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORV_WERROR=ON -DBUILD_TESTING=ON \
        -DMORV_DOS_PROGRAMS=OFF -DMORV_LIBFUZZER=ON -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$sanitize_flags -fsanitize=fuzzer-no-link" -DCMAKE_EXE_LINKER_FLAGS="$sanitize_flags" \
        >/dev/null
  cmake --build build-fuzz -j"$jobs" --target "${fuzz_targets[@]}"
  mkdir -p build-fuzz/artifacts
  local pids=() target
  for target in "${fuzz_targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$target"
    local dictionary=()
    [ -f "tests/fuzz/$target.dict" ] && dictionary=("-dict=tests/fuzz/$target.dict")
    LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp" \
      "build-fuzz/bin/$target" -max_total_time="$1" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" "${dictionary[@]}" \
        "build-fuzz/corpus/$target" "tests/fuzz/seeds/$target" >"build-fuzz/$target.log" 2>&1 &
    pids+=($!)
  done
  local status=0 i
  for i in "${!fuzz_targets[@]}"; do
    target="${fuzz_targets[$i]}"
    if wait "${pids[$i]}"; then
      echo "$target: $(grep -E '^stat::number_of_executed_units' "build-fuzz/$target.log" | awk '{print $2}') inputs in $1 s, nothing found"
    else
      echo "$target FAILED (build-fuzz/$target.log; the input is in build-fuzz/artifacts/):" >&2
      tail -n 60 "build-fuzz/$target.log" >&2
      status=1
    fi
  done
  return $status
}

# The page: a CMake project of its own with Emscripten's toolchain (cmake/web).
build_web() {
  install_missing "${web_packages[@]}"
  cmake -S cmake/web -B build/web-build -DWEB_OUTPUT_DIR="$PWD/build/web" -DMORV_WERROR=ON >/dev/null
  cmake --build build/web-build -j"$jobs"
}

web_test() {
  install_missing "${run_packages[@]}" "${web_test_packages[@]}"
  build_web
  if [ -f build/CMakeCache.txt ]; then configure; else configure -DBUILD_TESTING=OFF; fi
  cmake --build build -j"$jobs" --target adintro-capture
  MORV_WEB_DIR="$PWD/build/web" MORV_CAPTURE="$PWD/build/bin/adintro-capture" NODE_PATH=/usr/share/nodejs \
    node --test tests/web/page_test.mjs
}

run_tests() {  # BUILD-DIR: the checks and test suites of a finished build
  local status=0
  tools/freestanding/check.sh "$1/adintro" || status=1
  ctest --test-dir "$1" --output-on-failure -j"$jobs" || status=1
  python3 tests/dos/run_tests.py --dos "$1/dos" --hosted-setconv "$1/bin/setconv" || status=1
  return $status
}

case "${1:-}" in
  run)
    install_missing "${run_packages[@]}"
    # A first build here leaves out the tests, whose tools are not installed for this.
    if [ -f build/CMakeCache.txt ]; then configure; else configure -DBUILD_TESTING=OFF; fi
    cmake --build build -j"$jobs" --target adintro
    shift
    exec build/bin/adintro "$@"
    ;;
  build)
    build
    ;;
  test)
    build
    run_tests build
    ;;
  package)
    install_missing "${run_packages[@]}" "${test_packages[@]}" "${package_packages[@]}"
    # As a Debian package build makes it: dpkg-buildflags' flags with every hardening
    # feature (CMake reads no CPPFLAGS, so they join CXXFLAGS), installed under /usr.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    eval "$(dpkg-buildflags --export=sh)"
    CXXFLAGS="$CXXFLAGS $CPPFLAGS" cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DMORV_WERROR=ON >/dev/null
    cmake --build build-deb -j"$jobs"
    ctest --test-dir build-deb --output-on-failure -j"$jobs"
    (cd build-deb && cpack -G DEB)
    # A warning fails as an error does; the notes (I:) are shown.
    lintian --fail-on error,warning --display-info build-deb/morv-bbs_*.deb
    ;;
  packages)
    install_missing "${run_packages[@]}" "${test_packages[@]}" "${package_packages[@]}" "${ci_packages[@]}" \
                    "${web_packages[@]}" "${web_test_packages[@]}"
    install_fuzzer
    ;;
  asan)
    asan
    ;;
  fuzz)
    fuzz "${2:-30}"
    ;;
  web)
    build_web
    exec python3 platform/web/serve_page.py --port "${MORV_WEB_PORT:-8000}" build/web
    ;;
  web-test)
    web_test
    ;;
  *)
    echo "usage: ./dev.sh run [ARGUMENTS] | build | test | package | packages | asan | fuzz [SECONDS] | web | web-test" >&2
    exit 2
    ;;
esac
