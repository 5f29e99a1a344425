# Checks that a built ELF program runs no processor probe before `main`:
# where the C library keeps its own record of the processor, nothing may
# link the compiler's probe, a constructor whose CPUID instructions trap
# under virtualisation and cost every run, `--version` too. Something that
# asks the compiler's probe (`__builtin_cpu_supports`) fails here.
#   cmake -DPROGRAM=FILE -DNM=TOOL -P probe_check.cmake
execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
if(symbols MATCHES "__cpu_indicator_init")
  message(FATAL_ERROR "${PROGRAM} links the compiler's processor probe, which runs before main")
endif()
message(STATUS "${PROGRAM}: no processor probe before main")
