# Writes the Debian copyright file OUT, in the machine-readable format, from
# the project's LICENSE (IN): its copyright line, and its terms as the text
# of the MIT license.
#   cmake -DIN=LICENSE -DOUT=... -P debian_copyright.cmake
file(READ "${IN}" license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" ignored "${license}")
set(holder "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission" start)
string(SUBSTRING "${license}" ${start} -1 terms)
string(STRIP "${terms}" terms)
# Continuation lines start with a blank; an empty one is a lone dot.
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE "${OUT}"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: zolk\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: MIT\n"
  " ${terms}\n")
