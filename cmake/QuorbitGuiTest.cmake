# quorbit_add_gui_test(NAME SOURCES ... LIBS ...): a GoogleTest program that
# opens windows on the display. Its cases never run at the same time as
# another such test, since windows of one would cover those of the other and
# take the pointer and the keyboard from them. FLTK's own preferences go to
# a home folder inside the build folder.
function(quorbit_add_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  quorbit_target_options(${name})
  set(home ${CMAKE_CURRENT_BINARY_DIR}/home)
  file(MAKE_DIRECTORY ${home})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
    PROPERTIES RESOURCE_LOCK display TIMEOUT 120 ENVIRONMENT "HOME=${home}")
endfunction()
