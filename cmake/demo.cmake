# Runs zolk on the bundled sample manual in a fresh directory and shows, on a
# UTF-8 terminal, what it printed and the copy it made, with each form feed
# drawn as <FF>. Called as: cmake -DZOLK=... -DSAMPLE=... -DWORK=... -P demo.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${SAMPLE}" DESTINATION "${WORK}")

execute_process(COMMAND "${ZOLK}" /D=A: /B
  WORKING_DIRECTORY "${WORK}"
  OUTPUT_FILE "${WORK}/stdout.txt" ERROR_FILE "${WORK}/stderr.txt"
  RESULT_VARIABLE status)

function(show_as_utf8 file)
  execute_process(COMMAND iconv -f CP932 -t UTF-8 "${file}"
    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "iconv could not convert ${file}")
  endif()
  string(ASCII 12 form_feed)
  string(ASCII 13 carriage_return)
  string(REPLACE "${form_feed}" "<FF>" text "${text}")
  string(REPLACE "${carriage_return}" "" text "${text}")
  file(WRITE "${file}.utf8" "${text}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${file}.utf8")
endfunction()

message("== zolk /D=A: /B   (in ${WORK})")
show_as_utf8("${WORK}/stdout.txt")
show_as_utf8("${WORK}/stderr.txt")
message("== exit status: ${status}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zolk failed")
endif()
message("== MEBU.OUT, converted to UTF-8:")
show_as_utf8("${WORK}/MEBU.OUT")
message("")
