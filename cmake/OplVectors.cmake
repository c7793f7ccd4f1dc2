# The OPL2 reference vectors live compressed in tests/data/opl2-vectors/, one NAME.tar.xz
# per vector (NAME.log, NAME.pcm, NAME.lin.pcm, NAME.status). They are unpacked into the
# build tree at configure time; a changed or added archive configures again.
file(GLOB OPL2_VECTOR_ARCHIVES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/data/opl2-vectors/*.tar.xz)
set(OPL2_VECTOR_DIR ${PROJECT_BINARY_DIR}/test-data/opl2-vectors)
foreach(archive ${OPL2_VECTOR_ARCHIVES})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${archive})
  get_filename_component(name ${archive} NAME)
  string(REGEX REPLACE "\\.tar\\.xz$" "" name "${name}")
  if(NOT EXISTS ${OPL2_VECTOR_DIR}/${name}.log OR ${archive} IS_NEWER_THAN ${OPL2_VECTOR_DIR}/${name}.log)
    file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${OPL2_VECTOR_DIR})
    file(TOUCH_NOCREATE ${OPL2_VECTOR_DIR}/${name}.log)
  endif()
endforeach()
