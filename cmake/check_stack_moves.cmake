# Fails when an object holds an aligned move of a 32-byte register to or from
# the stack (vmovdqa/vmovaps/vmovapd of a ymm register, relative to rsp or
# rbp): Windows keeps its stack aligned to 16 bytes only, where such a move
# faults one time in two.
#   cmake -DOBJDUMP=... -DOBJECTS=a.obj[;b.obj] -P check_stack_moves.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${OBJECTS}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${OBJECTS}")
endif()
# An object of link-time bytecode holds no machine code to look at.
if(NOT listing MATCHES "%ymm")
  message(FATAL_ERROR "no code with 32-byte registers in ${OBJECTS}")
endif()
string(REGEX MATCHALL "[^\n]*vmov(aps|apd|dqa)[^\n]*(%ymm[0-9]+,[^\n]*\\(%r[sb]p\\)|\\(%r[sb]p\\),%ymm)[^\n]*"
       aligned_stack_moves "${listing}")
if(aligned_stack_moves)
  string(REPLACE ";" "\n" shown "${aligned_stack_moves}")
  message(FATAL_ERROR "aligned 32-byte stack moves in ${OBJECTS}:\n${shown}")
endif()
message(STATUS "no aligned 32-byte stack move in ${OBJECTS}")
