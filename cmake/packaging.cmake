# What `cmake --install` puts where, and the packages cpack makes of it. On
# Linux: the program and its manual pages, gzipped as Debian keeps them, with
# the Debian package's copyright and changelog, packed as a Debian package.
# Built for Windows: a zip of one folder, zolk-VERSION-win64, that holds
# zolk.exe, a README.txt and LICENSE.txt for Windows (CR LF; the README with a
# UTF-8 byte-order mark) and the manual pages as HTML. Every file in them is
# dated SOURCE_DATE_EPOCH (the last commit's time unless it is set), so that a
# commit gives the same package bytes wherever it is built.
include(GNUInstallDirs)

# Every manual page once, with what each use of it needs: the directory under
# the man directory it is installed in on Linux, the name of its HTML
# rendering in the Windows zip, and its language; "-" for a use a page has no
# part in. The pages for Linux show POSIX shells, those for the zip cmd and
# PowerShell. Each page is also tested to render without a warning. Fields
# are separated by blanks, so a path holds none.
set(zolk_manual_pages
  # source                 man section   HTML in the zip   language
  "docs/zolk.1             man1          -                 en"
  "docs/ja/zolk.1          ja/man1       -                 ja"
  "docs/windows/zolk.1     -             zolk.html         en"
  "docs/windows/zolk.ja.1  -             zolk.ja.html      ja"
)
# The texts of the Windows zip, written for Windows users.
set(zolk_windows_texts
  # source                    name in the zip   UTF-8 byte-order mark
  "docs/windows/README.txt    README.txt        ON"
  "LICENSE                    LICENSE.txt       OFF"
)

# Sets the variables named after ENTRY (an entry of one of the tables above)
# to its fields, in order.
function(zolk_table_fields entry)
  string(REGEX REPLACE " +" ";" fields "${entry}")
  foreach(name IN LISTS ARGN)
    list(POP_FRONT fields value)
    set(${name} ${value} PARENT_SCOPE)
  endforeach()
endfunction()

find_program(GZIP gzip)
set(zolk_maintainer "The ZOLK developers <zolk@users.invalid>")
# The time of the sources: the last commit's, for every date in a package.
execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE zolk_source_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
if(NOT git_status EQUAL 0 OR NOT zolk_source_date MATCHES "^[0-9]+$")
  string(TIMESTAMP zolk_source_date "%s" UTC)
endif()

if(NOT WIN32)
  install(TARGETS zolk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(compressed_pages)
  foreach(page IN LISTS zolk_manual_pages)
    zolk_table_fields("${page}" source section html)
    if(section STREQUAL "-")
      continue()
    endif()
    string(REPLACE "/" "_" stem ${section})
    if(GZIP)
      get_filename_component(name ${source} NAME)
      set(compressed ${CMAKE_BINARY_DIR}/manual/${stem}/${name}.gz)
      add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual/${stem}
        COMMAND ${GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/${source} > ${compressed}
        DEPENDS ${CMAKE_SOURCE_DIR}/${source}
        COMMENT "Compressing ${source}")
      list(APPEND compressed_pages ${compressed})
      install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/${section})
    else()
      install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/${section})
    endif()
  endforeach()
  set(doc_dir ${CMAKE_BINARY_DIR}/doc)
  add_custom_command(OUTPUT ${doc_dir}/copyright
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/LICENSE -DOUT=${doc_dir}/copyright
            -P ${CMAKE_SOURCE_DIR}/cmake/debian_copyright.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/cmake/debian_copyright.cmake
    COMMENT "Writing the copyright file")
  set(doc_files ${doc_dir}/copyright)
  if(GZIP)
    add_custom_command(OUTPUT ${doc_dir}/changelog.gz
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/CHANGELOG.md -DOUT=${doc_dir}/changelog
              "-DMAINTAINER=${zolk_maintainer}" -DLATEST=${zolk_source_date}
              -P ${CMAKE_SOURCE_DIR}/cmake/debian_changelog.cmake
      COMMAND ${GZIP} -9 -n -f ${doc_dir}/changelog
      DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/cmake/debian_changelog.cmake
      COMMENT "Writing the changelog"
      VERBATIM)
    list(APPEND doc_files ${doc_dir}/changelog.gz)
  endif()
  install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  add_custom_target(installed_texts ALL DEPENDS ${compressed_pages} ${doc_files})
endif()

# The manual pages render without a warning (the Japanese one read as UTF-8).
find_program(GROFF groff)
if(ZOLK_TESTS AND GROFF)
  foreach(page IN LISTS zolk_manual_pages)
    zolk_table_fields("${page}" source)
    string(REPLACE "/" "_" name ${source})
    add_test(NAME manual_page_renders_cleanly_${name}
      COMMAND sh -c "out=$(${GROFF} -k -man -Tutf8 -ww -t \"$0\" 2>&1 >/dev/null) && test -z \"$out\" || { echo \"$out\"; exit 1; }"
              ${CMAKE_SOURCE_DIR}/${source})
  endforeach()
  # The exit statuses show as one block, the way man shows a page at 80
  # columns: a table there could take a blank line where the formatter's
  # page would have ended, depending only on how far down the page it falls.
  foreach(page IN LISTS zolk_manual_pages)
    zolk_table_fields("${page}" source)
    string(REPLACE "/" "_" name ${source})
    add_test(NAME manual_page_exit_statuses_are_one_block_${name}
      COMMAND sh -c "${GROFF} -k -t -man -Tutf8 -P-cbou \"$0\" | awk -v page=\"$0\" '
          /^(EXIT STATUS|終了ステータス)$/ { section = 1; next }
          section && /^$/ { blank = 1 }
          section && /^ +10 / { last = 1; exit }
          END { if (!last || blank) { print \"the exit statuses of \" page \" are not one block\"; exit 1 } }
        '"
              ${CMAKE_SOURCE_DIR}/${source})
  endforeach()
endif()

# One version everywhere: every manual page's title line and the newest
# section of CHANGELOG.md name the project's version, which --version shows.
if(ZOLK_TESTS)
  foreach(page IN LISTS zolk_manual_pages)
    zolk_table_fields("${page}" source)
    string(REPLACE "/" "_" name ${source})
    add_test(NAME manual_page_names_the_version_${name}
      COMMAND sh -c "head -n 1 \"$0\" | grep -qF \"\\\"zolk $1\\\"\" || { echo \"$0 does not name zolk $1\"; exit 1; }"
              ${CMAKE_SOURCE_DIR}/${source} ${PROJECT_VERSION})
  endforeach()
  add_test(NAME changelog_names_the_version
    COMMAND sh -c "grep -m 1 '^## ' \"$0\" | grep -q \"^## $1 \" || { echo \"$0 does not start with $1\"; exit 1; }"
            ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION})
endif()

set(CPACK_PACKAGE_NAME zolk)
set(CPACK_PACKAGE_VENDOR "The ZOLK developers")
set(CPACK_PACKAGE_CONTACT ${zolk_maintainer})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start every chapter of a Shift_JIS manual on a new page")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_options.cmake.in ${CMAKE_BINARY_DIR}/cpack_options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_options.cmake)

if(WIN32)
  set(package_dir ${CMAKE_BINARY_DIR}/package)
  set(package_files)
  foreach(text IN LISTS zolk_windows_texts)
    zolk_table_fields("${text}" source name mark)
    add_custom_command(OUTPUT ${package_dir}/${name}
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${source} -DOUT=${package_dir}/${name}
              -DPROJECT_VERSION=${PROJECT_VERSION} -DBOM=${mark} -P ${CMAKE_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${CMAKE_SOURCE_DIR}/cmake/windows_text.cmake
      COMMENT "Writing ${name} for Windows")
    list(APPEND package_files ${package_dir}/${name})
  endforeach()
  # The manual pages in HTML, made fit for the zip by manual_html.pl.
  find_program(MANDOC mandoc)
  find_program(PERL perl)
  if(MANDOC AND PERL)
    foreach(page IN LISTS zolk_manual_pages)
      zolk_table_fields("${page}" source section name language)
      if(name STREQUAL "-")
        continue()
      endif()
      set(renderer ${CMAKE_SOURCE_DIR}/cmake/manual_html.pl)
      add_custom_command(OUTPUT ${package_dir}/${name}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}
        COMMAND ${MANDOC} -T html -K utf-8 ${CMAKE_SOURCE_DIR}/${source}
                | ${PERL} -CS ${renderer} ${language} > ${package_dir}/${name}
        DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${renderer}
        COMMENT "Rendering ${source} as HTML"
        VERBATIM)
      list(APPEND package_files ${package_dir}/${name})
    endforeach()
  else()
    message(WARNING "mandoc or perl not found: the zip is made without the manual pages")
  endif()
  add_custom_target(package_files ALL DEPENDS ${package_files})
  install(TARGETS zolk RUNTIME DESTINATION .)
  install(FILES ${package_files} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zolk-${PROJECT_VERSION}-win64)
  # The zip's name, which is also its folder's, for whoever opens it (.ci/run).
  file(WRITE ${CMAKE_BINARY_DIR}/package_name.txt "${CPACK_PACKAGE_FILE_NAME}\n")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "zolk copies a Japanese manual, a Shift_JIS text file with DOS line ends,
into NAME.OUT next to it, and puts a form feed in place of the line before
each chapter heading, so that a printer or print formatter starts every
chapter on a fresh page. The manual itself is never changed, and an
existing output is never overwritten; the copy is exact to the byte.
With /U it reads a manual saved as UTF-8; with /L it lists where each
chapter will start and which lines of text the copy would lose, and makes
no copy. On a terminal it says what to do next: a folder or switch typed
amiss, a manual in another encoding, headings that hold another title.")
endif()
include(CPack)
