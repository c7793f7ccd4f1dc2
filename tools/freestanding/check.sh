#!/usr/bin/env bash
# Compiles the programs' own code and the platform code that the DOS build shares as
# 16-bit freestanding objects, so that nothing hosted-only creeps in: no library calls
# beyond the platform's own services and the few helpers the DOS run-time supplies.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
generated=${1:-}   # optional: the folder with generated sources (the music module)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

flags=(-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
       -fno-threadsafe-statics -fno-math-errno -fno-delete-null-pointer-checks
       -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
       -mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections
       -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -I"$top")

sources=("$top"/adintro/*.cpp "$top"/setconv/*.cpp "$top"/platform/*.cpp)
if [ -n "$generated" ] && compgen -G "$generated/*.cpp" >/dev/null; then
  sources+=("$generated"/*.cpp)
fi

# Symbols that the programs' code may leave undefined: what our own objects define
# (global variables have plain names), our C++ functions (the PC services), and the four
# memory helpers that every freestanding program gets ...
allowed='^(_Z[0-9N].*|memcpy|memset|memmove|memcmp)$'
# ... but nothing of the C++ library (std::, operator new and delete, the ABI).
forbidden='^(_ZSt|_ZNSt|_ZNKSt|_ZN9__gnu_cxx|_Znw|_Zna|_Zdl|_Zda|_ZN10__cxxabiv1)'
failed=0
objects=()
for src in "${sources[@]}"; do
  obj="$out/$(basename "$src").o"
  if ! g++ "${flags[@]}" -c "$src" -o "$obj"; then
    echo "freestanding: $src does not compile as a 16-bit freestanding object"
    failed=1
    continue
  fi
  objects+=("$obj")
done
defined=$(nm --defined-only "${objects[@]}" | awk 'NF == 3 {print $3}' | sort -u)
for obj in "${objects[@]}"; do
  undefined=$(nm -u "$obj" | awk '{print $2}' | sort -u | comm -23 - <(echo "$defined"))
  # Library calls show as undefined symbols that none of ours defines (sinl,
  # __udivdi3, __cxa_*, std::...).
  bad=$( { grep -v -E "$allowed" <<<"$undefined" || true; grep -E "$forbidden" <<<"$undefined" || true; } | sed '/^$/d' | sort -u)
  if [ -n "$bad" ]; then
    echo "freestanding: $(basename "$obj" .o) calls library code: $(echo $bad)"
    failed=1
  fi
done
if [ $failed = 0 ]; then
  echo "freestanding: ${#sources[@]} sources compile as 16-bit freestanding code"
fi
exit $failed
