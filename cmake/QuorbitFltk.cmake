# FLTK for the window, as one target: quorbit_fltk carries the libraries, the
# include folder and the definitions that FLTK's headers need.
#
# On Windows and macOS FLTK's own CMake package comes first: it is what
# FLTK's CMake install, the cross build of scripts/build-fltk-windows, MSYS2
# and vcpkg provide, and its imported targets bring their own dependencies
# (the bundled image libraries, the system libraries). CMake's FindFLTK
# module is the fallback there, and the way on X11 systems such as Debian,
# whose libfltk1.3-dev it knows, and whose variables also carry the X11
# libraries that the window's own X11 calls need.
add_library(quorbit_fltk INTERFACE)
if(WIN32 OR APPLE)
  # FLTK 1.3 installs no version file, so no version is asked for.
  find_package(FLTK CONFIG QUIET)
endif()
if(FLTK_FOUND AND TARGET fltk::fltk)
  message(STATUS "FLTK ${FLTK_VERSION}: the package in ${FLTK_DIR}")
  target_link_libraries(quorbit_fltk INTERFACE fltk::images fltk::fltk)
elseif(FLTK_FOUND AND TARGET fltk)
  message(STATUS "FLTK ${FLTK_VERSION}: the package in ${FLTK_DIR}")
  target_link_libraries(quorbit_fltk INTERFACE fltk_images fltk)
  target_include_directories(quorbit_fltk SYSTEM INTERFACE ${FLTK_INCLUDE_DIRS})
else()
  find_package(FLTK MODULE REQUIRED)
  target_link_libraries(quorbit_fltk INTERFACE ${FLTK_LIBRARIES})
  target_include_directories(quorbit_fltk SYSTEM INTERFACE ${FLTK_INCLUDE_DIR})
endif()

# FLTK 1.3's headers choose their Windows side by WIN32, which mingw does not
# define in strict C++ mode (-std=c++17, as CMAKE_CXX_EXTENSIONS is off).
if(WIN32)
  target_compile_definitions(quorbit_fltk INTERFACE WIN32)
endif()
