# Copies the program_folder probe into a folder deeper than 260 bytes, runs
# it there and checks that the folder it found is whole. The probe is started
# from outside (through EMULATOR when set): Wine's CreateProcess cannot start
# a program that deep, but a program already running there can ask.
# Usage: cmake -DPROBE=<probe.exe> -DWORK=<folder> [-DEMULATOR=<wine>] -P check_program_folder.cmake
set(deep ${WORK}/long-path)
foreach(i RANGE 1 12)
  string(APPEND deep /a-folder-name-of-thirty-letters)
endforeach()
file(REMOVE_RECURSE ${WORK}/long-path)
file(MAKE_DIRECTORY ${deep})
file(COPY ${PROBE} DESTINATION ${deep})
get_filename_component(probe_name ${PROBE} NAME)

execute_process(COMMAND ${EMULATOR} ${deep}/${probe_name} answer.txt
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The probe failed with status ${status}.")
endif()
file(READ ${WORK}/answer.txt found)

# A Unix folder is drive Z: under Wine.
set(expected ${deep})
if(expected MATCHES "^/")
  set(expected "Z:${expected}")
endif()
string(REPLACE "/" "\\" expected "${expected}")
string(LENGTH "${expected}" length)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "program_folder() found\n  ${found}\nfor the ${length}-byte folder\n  ${expected}")
endif()
file(REMOVE_RECURSE ${WORK}/long-path)
message(STATUS "program_folder() found the whole ${length}-byte folder.")
