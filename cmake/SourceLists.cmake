# The sources of each library that more than one build compiles: the hosted build, the
# web page (cmake/web) and the DOS programs (cmake/dos) take them from here alone, each
# as a list of absolute paths.
#
#   include(cmake/SourceLists.cmake)      MORV_<LIBRARY>_SOURCES
get_filename_component(_morv_sources_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(_morv_source_list variable folder)
  list(TRANSFORM ARGN PREPEND ${_morv_sources_root}/${folder}/)
  set(${variable} ${ARGN} PARENT_SCOPE)
endfunction()

# The intro's own code and the converter's: freestanding, calling only platform/.
_morv_source_list(MORV_ADINTRO_SOURCES adintro banner.cpp intro_run.cpp star_field.cpp)
_morv_source_list(MORV_SETCONV_SOURCES setconv converter_run.cpp settings_records.cpp)

# platform_shared: the platform code of every backend, freestanding: the console and the
# run-time error report over the PC's services, the music player kit, and the program's
# digest slot with its CRC-32.
_morv_source_list(MORV_PLATFORM_SHARED_SOURCES platform
  console.cpp
  fm_player.cpp
  program_digest.cpp
  runtime_error.cpp)

# platform_hosted: the emulated PC (its devices on the port table), the PC services
# answered from it, and the virtual clock's host. The file services are Linux's own
# (platform/CMakeLists.txt: platform_files).
_morv_source_list(MORV_PLATFORM_HOSTED_SOURCES platform/hosted
  devices/adlib_card.cpp
  devices/font8x8.cpp
  devices/keyboard_queue.cpp
  devices/port_bus.cpp
  devices/sound_timeline.cpp
  devices/text_screen.cpp
  devices/vga.cpp
  devices/vga_dac.cpp
  pc.cpp
  services/dos_services.cpp
  services/interrupts.cpp
  services/keyboard.cpp
  services/ports_vga.cpp
  services/screen_output.cpp
  services/self_check.cpp
  services/video_bios.cpp
  virtual_pc.cpp)

# opl2_emulator: our YM3812, its place on the hosted PC's AdLib card, and its register
# log reader.
_morv_source_list(MORV_OPL2_EMULATOR_SOURCES platform/hosted/opl2
  opl2.cpp
  opl2_chip.cpp
  opl_log.cpp)
