#!/usr/bin/env bash
# One command for everything on a Debian machine:
#   ./dev.sh run    install what is missing, build, and run adintro
#   ./dev.sh test   install what is missing, build, and run every test
#   ./dev.sh build  install what is missing and build
#   ./dev.sh asan   every CTest test again, built with AddressSanitizer and
#                   UndefinedBehaviorSanitizer (build-asan/); any report fails
#   ./dev.sh fuzz [SECONDS]
#                   each fuzz target under libFuzzer for SECONDS (default 30), all at
#                   once (build-fuzz/); a crash, a sanitizer report or a leak fails
# JOBS=N limits the parallel build and test jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")"
jobs="${JOBS:-$(nproc)}"

packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libsndfile1-dev libsoxr-dev
          libgtest-dev libgmock-dev libbenchmark-dev g++-multilib xvfb xauth xdotool dosbox python3)

# install_missing [PACKAGE...]: the packages (by default the list above) not yet installed.
install_missing() {
  local wanted=("$@") missing=()
  [ ${#wanted[@]} -gt 0 ] || wanted=("${packages[@]}")
  for p in "${wanted[@]}"; do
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
  cmake --build build -j"$jobs"
}

sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# The whole suite under the sanitizers. Reports go to files, so that one from a child
# process whose exit code a test does not look at fails the run as well. Leaks that
# system libraries make while SDL starts (D-Bus, Mesa) are suppressed by
# tests/sanitizers/lsan.supp; the slow unwinder lets the suppressions see their frames.
asan() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORV_DOS_PROGRAMS=OFF \
        -DCMAKE_CXX_FLAGS="$sanitize_flags" -DCMAKE_EXE_LINKER_FLAGS="$sanitize_flags" >/dev/null
  cmake --build build-asan -j"$jobs"
  local reports="$PWD/build-asan/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  local status=0
  ASAN_OPTIONS="log_path=$reports/asan:fast_unwind_on_malloc=0:check_initialization_order=1:detect_stack_use_after_return=1" \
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

fuzz_targets=(fm_player_fuzz opl_log_fuzz fm_module_source_fuzz)

# libFuzzer comes with Debian's clang, in the runtime package of its version.
install_clang() {
  install_missing clang
  local version
  version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  install_missing "libclang-rt-$version-dev"
}

fuzz() {
  local seconds="${1:-30}"
  install_clang
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORV_DOS_PROGRAMS=OFF -DMORV_LIBFUZZER=ON \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$sanitize_flags -fsanitize=fuzzer-no-link" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize_flags" >/dev/null
  cmake --build build-fuzz -j"$jobs" --target "${fuzz_targets[@]}"
  mkdir -p build-fuzz/artifacts
  local pids=() target
  for target in "${fuzz_targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$target"
    local dictionary=()
    [ -f "tests/fuzz/$target.dict" ] && dictionary=("-dict=tests/fuzz/$target.dict")
    LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp" \
      "build-fuzz/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" "${dictionary[@]}" \
        "build-fuzz/corpus/$target" "tests/fuzz/seeds/$target" >"build-fuzz/$target.log" 2>&1 &
    pids+=($!)
  done
  local status=0 i
  for i in "${!fuzz_targets[@]}"; do
    target="${fuzz_targets[$i]}"
    if wait "${pids[$i]}"; then
      echo "$target: $(grep -E '^stat::number_of_executed_units' "build-fuzz/$target.log" | awk '{print $2}') inputs in ${seconds} s, nothing found"
    else
      echo "$target FAILED (build-fuzz/$target.log; the input is in build-fuzz/artifacts/):" >&2
      tail -n 60 "build-fuzz/$target.log" >&2
      status=1
    fi
  done
  return $status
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
    ctest --test-dir build --output-on-failure -j"$jobs" || status=1
    python3 tests/dos/run_tests.py --dos build/dos --hosted-setconv build/bin/setconv || status=1
    exit $status
    ;;
  asan)
    install_missing
    asan
    ;;
  fuzz)
    install_missing
    fuzz "${2:-30}"
    ;;
  *)
    echo "usage: ./dev.sh run | test | build | asan | fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
