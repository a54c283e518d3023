# libpng for the map pictures, as one target: quorbit_png.
#
# On Linux it is the system's (Debian libpng-dev). A Windows cross build
# takes the libpng that FLTK's Windows build bundles, the fltk_png target of
# its CMake package (which brings fltk_z), with png.h in FL/images; that
# package is found where scripts/test-windows points CMAKE_PREFIX_PATH. A
# cross build without it has no pictures, and quorbit-prepare says so.
if(CMAKE_CROSSCOMPILING AND WIN32)
  if(NOT TARGET fltk_png)
    find_package(FLTK CONFIG QUIET)
  endif()
  if(TARGET fltk_png)
    add_library(quorbit_png INTERFACE)
    target_link_libraries(quorbit_png INTERFACE fltk_png)
    target_include_directories(quorbit_png SYSTEM INTERFACE ${FLTK_INCLUDE_DIRS}/FL/images)
    message(STATUS "libpng: FLTK's fltk_png in ${FLTK_DIR}")
  else()
    message(STATUS "libpng: none (FLTK's Windows package was not found), so no map pictures")
  endif()
else()
  find_package(PNG REQUIRED)
  add_library(quorbit_png INTERFACE)
  target_link_libraries(quorbit_png INTERFACE PNG::PNG)
endif()
