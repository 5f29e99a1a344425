# Writes the text IN as OUT for Windows users: @PROJECT_VERSION@ filled in,
# CR LF line ends, and a UTF-8 byte-order mark first when BOM is set, so that
# Notepad shows its Japanese.
#   cmake -DIN=... -DOUT=... -DPROJECT_VERSION=... [-DBOM=ON] -P windows_text.cmake
file(READ "${IN}" text)
string(CONFIGURE "${text}" text @ONLY)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(BOM)
  string(ASCII 239 187 191 mark)
  string(PREPEND text "${mark}")
endif()
file(WRITE "${OUT}" "${text}")
