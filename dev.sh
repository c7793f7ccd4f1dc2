#!/usr/bin/env bash
# One command for everything on a Debian machine:
#   ./dev.sh run    install what is missing, build, and run adintro
#   ./dev.sh test   install what is missing, build, and run every test
#   ./dev.sh build  install what is missing and build
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libsndfile1-dev libsoxr-dev
          libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev g++-multilib xvfb xauth xdotool dosbox python3)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)"
}

case "${1:-}" in
  run)
    install_missing
    build
    exec build/bin/adintro
    ;;
  build)
    install_missing
    build
    ;;
  test)
    install_missing
    build
    status=0
    tools/freestanding/check.sh build/adintro || status=1
    ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
    python3 tests/dos/run_tests.py --dos build/dos --hosted-setconv build/bin/setconv || status=1
    exit $status
    ;;
  *)
    echo "usage: ./dev.sh run | test | build" >&2
    exit 2
    ;;
esac
