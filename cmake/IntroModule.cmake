# The intro's music module, the same for the hosted, the DOS and the web build: compiled
# at build time from its readable source into the array that adintro/music.h declares.
get_filename_component(_morv_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(MORV_INTRO_TUNE ${_morv_root}/adintro/intro_tune.fmod.txt)
set(MORV_INTRO_MODULE_ARGUMENTS --symbol IntroModule --bytes 6208 --include adintro/music.h)

# intro_module_for_cross_build(TARGET): for a build whose compiler makes no programs for
# this machine (DOS, the web), the intro's module as a source of TARGET, compiled by the
# host's fm-module-compiler: FM_MODULE_COMPILER names a built one (the top-level build
# passes its own); otherwise it is built here with the host's C++ compiler.
function(intro_module_for_cross_build target)
  set(FM_MODULE_COMPILER "" CACHE FILEPATH "a host build of tools/fm-module")
  set(module_compiler ${FM_MODULE_COMPILER})
  if(NOT module_compiler)
    find_program(MORV_HOST_CXX NAMES c++ g++ REQUIRED)
    set(module_compiler ${CMAKE_BINARY_DIR}/host/fm-module-compiler)
    set(sources ${_morv_root}/tools/fm-module/fm_module_compiler.cpp ${_morv_root}/tools/fm-module/fm_module_source.cpp
                ${_morv_root}/tools/output/output_file.cpp)
    add_custom_command(
      OUTPUT ${module_compiler}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
      COMMAND ${MORV_HOST_CXX} -std=c++20 -O1 -I${_morv_root} ${sources} -o ${module_compiler}
      DEPENDS ${sources} ${_morv_root}/tools/fm-module/fm_module_source.h ${_morv_root}/tools/output/output_file.h
      COMMENT "Building the host's fm-module-compiler"
      VERBATIM)
  endif()
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/intro_module.cpp
    COMMAND ${module_compiler} ${MORV_INTRO_TUNE} ${CMAKE_BINARY_DIR}/intro_module.cpp ${MORV_INTRO_MODULE_ARGUMENTS}
    DEPENDS ${module_compiler} ${MORV_INTRO_TUNE}
    COMMENT "Compiling the intro's FM module"
    VERBATIM)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/intro_module.cpp)
endfunction()
