# Configures the project as the README's build command does, with no build
# type given, in a scratch folder, and checks that the build is a Release
# one. Run with -DSOURCE=<project folder> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -DQUORBIT_GUI=OFF -DQUORBIT_TESTS=OFF
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring failed: ${errors}")
endif()
file(STRINGS ${WORK}/CMakeCache.txt type REGEX "^CMAKE_BUILD_TYPE:")
file(REMOVE_RECURSE ${WORK})
if(NOT type MATCHES "=Release$")
  message(FATAL_ERROR "a build with no type given is not Release: ${type}")
endif()
