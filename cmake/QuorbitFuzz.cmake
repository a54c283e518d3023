# The fuzz build: clang, with every library instrumented for libFuzzer's
# coverage and built with the address and undefined-behaviour sanitizers,
# which stop at the first fault. The window, the benchmarks and the ordinary
# tests are left out.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang: configure with CC=clang CXX=clang++.")
endif()
set(QUORBIT_GUI OFF CACHE BOOL "" FORCE)
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
