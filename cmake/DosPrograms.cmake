# The genuine DOS programs beside the hosted build: one configure of the project also
# builds build/dos/ADINTRO.COM, build/dos/SETCONV.COM and the DOSBox test helpers in
# build/dos/helpers/, as a second CMake project (cmake/dos) with the DOS toolchain.
#
#   include(cmake/DosPrograms.cmake)      in the top-level CMakeLists.txt
#
# MORV_DOS_PROGRAMS=OFF leaves them out. The DOS build reuses the hosted build's
# fm-module-compiler for the intro's music module.
option(MORV_DOS_PROGRAMS "build the DOS programs (needs g++-multilib)" ON)
if(NOT MORV_DOS_PROGRAMS)
  return()
endif()

include(ExternalProject)
set(MORV_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(dos_module_compiler "")
if(TARGET fm-module-compiler)
  set(dos_module_compiler -DFM_MODULE_COMPILER=$<TARGET_FILE:fm-module-compiler>)
endif()
ExternalProject_Add(dos_programs
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/dos
  BINARY_DIR ${CMAKE_BINARY_DIR}/dos-build
  CMAKE_ARGS -DDOS_OUTPUT_DIR=${MORV_DOS_DIR} ${dos_module_compiler}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${MORV_DOS_DIR}/ADINTRO.COM ${MORV_DOS_DIR}/SETCONV.COM)
if(TARGET fm-module-compiler)
  add_dependencies(dos_programs fm-module-compiler)
endif()
