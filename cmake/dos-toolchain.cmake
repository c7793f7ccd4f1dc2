# Real-mode DOS programs with Debian's GCC (g++-multilib): -m16 is the i386 code generator
# with .code16gcc, so the programs run in real mode and need a 386 or later.
#
# The objects are linked by ld with platform/dos/com.ld into an ELF image at offset 100h
# of one segment, which objcopy turns into a tiny-model .COM file.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# Nothing can be linked the ordinary way; the compiler checks only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Each flag has its reason:
#   -march=i386                      no cmov or SSE moves (they hang a 386 and DOSBox)
#   -ffreestanding -fno-exceptions -fno-rtti   there is no run-time library
#   -fno-pic                         Debian's GCC defaults to PIE, which needs a GOT
#   -fno-threadsafe-statics          local statics without __cxa_guard_*
#   -fno-math-errno                  sqrtl as fsqrt, not a call
#   -fno-delete-null-pointer-checks  DS:0000 (the PSP) is valid memory
#   -fno-*unwind-tables -fno-stack-protector   nothing to unwind or protect with
#   -mpreferred-stack-boundary=2     no 16-byte stack realignment
#   -ffunction-sections -fdata-sections        so that --gc-sections drops unused code
#   -DMORV_X87_COPROCESSOR           the star field computes on the coprocessor itself
#                                    (platform/extended_real.h); elsewhere in software
set(DOS_CXX_FLAGS
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie \
-fno-threadsafe-statics -fno-math-errno -fno-delete-null-pointer-checks \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector \
-mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections -DMORV_X87_COPROCESSOR")
# Set in the cache on every configure, not only the first: a build directory made before a
# flag changed here must not keep the old flags (the programs would then build wrongly).
set(CMAKE_CXX_FLAGS "${DOS_CXX_FLAGS}" CACHE STRING "the DOS compiler flags" FORCE)
set(CMAKE_ASM_FLAGS "-m16 -march=i386" CACHE STRING "the DOS assembler flags" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Archives of link-time-optimised objects need the plugin-aware archiver.
set(CMAKE_AR gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB gcc-ranlib CACHE FILEPATH "")
