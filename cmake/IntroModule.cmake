# The intro's music module, the same for the hosted and the DOS build: compiled at build
# time from its readable source into the array that adintro/music.h declares.
get_filename_component(_morv_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(MORV_INTRO_TUNE ${_morv_root}/adintro/intro_tune.fmod.txt)
set(MORV_INTRO_MODULE_ARGUMENTS --symbol IntroModule --bytes 6208 --include adintro/music.h)
