# Checks that a built ELF program needs the C library alone: a run's start-up
# then binds nothing of the C++ runtime, whose symbols cost more instructions
# than a small manual's whole pass. Something that pulls the runtime in (a
# guarded static, an exception) fails here, naming what is needed.
#   cmake -DPROGRAM=FILE -DREADELF=TOOL -P needed_check.cmake
execute_process(COMMAND ${READELF} --wide --dynamic ${PROGRAM} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${listing}")
set(others)
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
  if(NOT library MATCHES "^libc\\.so\\.[0-9]+$")
    list(APPEND others "${library}")
  endif()
endforeach()
if(others)
  list(JOIN others ", " others)
  message(FATAL_ERROR "${PROGRAM} needs more than the C library: ${others}")
endif()
message(STATUS "${PROGRAM}: the C library alone")
