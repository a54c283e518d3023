# Writes the seeds afresh into FRESH with MAKE_CORPUS and fails unless they
# match the COMMITTED ones file for file, byte for byte.
file(REMOVE_RECURSE ${FRESH})
execute_process(COMMAND ${MAKE_CORPUS} ${FRESH} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "make_corpus failed: ${made}")
endif()
file(GLOB_RECURSE fresh RELATIVE ${FRESH} ${FRESH}/*)
file(GLOB_RECURSE committed RELATIVE ${COMMITTED} ${COMMITTED}/*)
list(SORT fresh)
list(SORT committed)
if(NOT fresh STREQUAL committed)
  message(FATAL_ERROR "The committed seeds differ in their names from what make_corpus writes:\n"
                      "committed: ${committed}\nwritten:   ${fresh}")
endif()
foreach(name ${fresh})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FRESH}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "The committed seed ${name} is not what make_corpus writes; "
                        "run make_corpus tests/fuzz/corpus to renew the seeds.")
  endif()
endforeach()
