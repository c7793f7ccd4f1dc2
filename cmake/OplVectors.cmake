# The OPL2 reference vectors live compressed in tests/data/opl2-vectors/, one NAME.tar.xz
# per vector (NAME.log, NAME.pcm, NAME.lin.pcm, NAME.status). They are unpacked into the
# build tree at configure time; a changed or added archive configures again. The emulator's
# own earlier output, kept in tests/data/opl2-own-output/ in the same form, is unpacked
# beside them into a folder of its own.
set(OPL2_VECTOR_DIR ${PROJECT_BINARY_DIR}/test-data/opl2-vectors)
set(OPL2_OWN_OUTPUT_DIR ${PROJECT_BINARY_DIR}/test-data/opl2-own-output)
foreach(folder opl2-vectors opl2-own-output)
  file(GLOB archives CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/data/${folder}/*.tar.xz)
  set(destination ${PROJECT_BINARY_DIR}/test-data/${folder})
  foreach(archive ${archives})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${archive})
    get_filename_component(name ${archive} NAME)
    string(REGEX REPLACE "\\.tar\\.xz$" "" name "${name}")
    if(NOT EXISTS ${destination}/${name}.log OR ${archive} IS_NEWER_THAN ${destination}/${name}.log)
      file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${destination})
      file(TOUCH_NOCREATE ${destination}/${name}.log)
    endif()
  endforeach()
endforeach()
