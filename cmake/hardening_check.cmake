# Checks that a built program carries the hardening of cmake/hardening.cmake
# in the marks its loader reads; fails naming each one it lacks.
#   cmake -DPROGRAM=FILE -DREADELF=TOOL -P hardening_check.cmake   (ELF)
#   cmake -DPROGRAM=FILE -DOBJDUMP=TOOL -P hardening_check.cmake   (PE, Windows)
# An ELF program must be position-independent, with its relocations made
# read-only after start-up and every symbol bound then (BIND_NOW, or NOW
# among its FLAGS_1): nothing is bound lazily later, on whatever stack the
# first call of a function runs on. A Windows program must allow its loader
# a random base anywhere in 64 bits and keep its data from being run.
set(missing)
macro(require text what)
  string(REGEX MATCH "${text}" found "${listing}")
  if(NOT found)
    list(APPEND missing "${what}")
  endif()
endmacro()

if(DEFINED READELF)
  execute_process(COMMAND ${READELF} --wide --file-header --program-headers --dynamic ${PROGRAM}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} could not read ${PROGRAM}")
  endif()
  require("Type:[ \t]+DYN" "position-independent executable (type DYN)")
  require("\\(FLAGS_1\\)[^\n]*PIE" "position-independent executable (PIE in FLAGS_1)")
  require("\n[ \t]*GNU_RELRO[ \t]" "read-only relocations (GNU_RELRO)")
  require("\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*NOW" "immediate binding (BIND_NOW)")
elseif(DEFINED OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}")
  endif()
  # The characteristics follow their hexadecimal value, one name a line.
  string(REGEX MATCH "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*" listing "${listing}")
  require("DYNAMIC_BASE" "a relocatable image (DYNAMIC_BASE)")
  require("HIGH_ENTROPY_VA" "a base anywhere in 64 bits (HIGH_ENTROPY_VA)")
  require("NX_COMPAT" "data that is not run (NX_COMPAT)")
else()
  message(FATAL_ERROR "usage: cmake -DPROGRAM=FILE -DREADELF=TOOL|-DOBJDUMP=TOOL -P hardening_check.cmake")
endif()

if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "${PROGRAM} lacks:\n  ${missing}")
endif()
message(STATUS "${PROGRAM}: hardened")
