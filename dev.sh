#!/usr/bin/env bash
# One command for everything on a Debian machine:
#   ./dev.sh run      install what building and running needs, build adintro, and run it
#   ./dev.sh build    install what building and testing needs, and build everything
#   ./dev.sh test     install what building and testing needs, build, and run every test
#   ./dev.sh package  also install the packaging tools, build the Debian package in
#                     build-deb/ with Debian's own compiler flags, test it and lint it
#   ./dev.sh packages install everything that any of these and the CI steps (.ci/) need
# MORV_JOBS=N limits the parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")"
jobs=${MORV_JOBS:-$(nproc)}

run_packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libsndfile1-dev libsoxr-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev g++-multilib xvfb xauth xdotool
               dosbox python3 man-db desktop-file-utils)
package_packages=(dpkg-dev lintian)
ci_packages=(clang)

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
    exec build/bin/adintro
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
    lintian --fail-on error --display-info build-deb/morv-bbs_*.deb
    ;;
  packages)
    install_missing "${run_packages[@]}" "${test_packages[@]}" "${package_packages[@]}" "${ci_packages[@]}"
    ;;
  *)
    echo "usage: ./dev.sh run | build | test | package | packages" >&2
    exit 2
    ;;
esac
