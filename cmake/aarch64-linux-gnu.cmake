# Cross build for arm64 (aarch64) Linux on a Debian amd64 machine, with clang's arm64
# target and Debian's multiarch arm64 libraries beside the amd64 ones:
#
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install clang lld qemu-user libstdc++-12-dev:arm64 libsdl2-dev:arm64 \
#       libpng-dev:arm64 libsndfile1-dev:arm64 libsoxr-dev:arm64 libavformat-dev:arm64 \
#       libavcodec-dev:arm64 libavutil-dev:arm64 libswscale-dev:arm64 libswresample-dev:arm64 \
#       libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 libmpfr-dev:arm64
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#       -DMORV_DOS_PROGRAMS=OFF
#
# (Debian 12's g++-aarch64-linux-gnu cannot be installed beside g++-multilib, which the
# DOS programs need; clang needs no cross package of its own.) The build's own tools
# (the module compiler, the digest patcher) and the tests run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
find_program(MORV_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MORV_QEMU_AARCH64})

# The target's libraries and packages (the multiarch ones); the host's programs.
set(CMAKE_FIND_ROOT_PATH /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")
