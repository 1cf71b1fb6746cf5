# cmake -DPROGRAM=<file> -DFORBIDDEN=<regex> -P needed_libraries.cmake
# Fails when the program's dynamic section names a library that matches
# FORBIDDEN among the libraries it needs (readelf, binutils).
execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed (${rc}): ${err}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${out}")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM} names no needed libraries")
endif()
foreach(line IN LISTS needed)
  if(line MATCHES "${FORBIDDEN}")
    message(FATAL_ERROR "${PROGRAM} needs a library it must not: ${line}")
  endif()
endforeach()
