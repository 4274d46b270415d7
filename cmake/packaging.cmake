# The Debian package and the tarball: cmake --workflow --preset package.

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "build the list of npm package services named in a list file")

# The long description is the README's opening paragraph, between its
# package-description markers, rewrapped for a Debian control file.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/README.md readme)
string(REGEX MATCH
  "<!-- package-description -->([^<]*)<!-- /package-description -->"
  description_match "${readme}")
if(NOT description_match)
  message(FATAL_ERROR "README.md has no package-description paragraph")
endif()
string(REPLACE "`" "" description_text "${CMAKE_MATCH_1}")
string(REGEX REPLACE "[ \t\r\n]+" ";" description_words "${description_text}")
set(description "")
set(description_line "")
foreach(word IN LISTS description_words)
  if(word STREQUAL "")
    continue()
  endif()
  string(LENGTH "${description_line} ${word}" line_length)
  if(description_line STREQUAL "")
    set(description_line "${word}")
  elseif(line_length GREATER 79)
    string(APPEND description "${description_line}\n")
    set(description_line "${word}")
  else()
    string(APPEND description_line " ${word}")
  endif()
endforeach()
string(APPEND description "${description_line}")
set(CPACK_PACKAGE_DESCRIPTION "${description}")

set(CPACK_PACKAGE_CONTACT "service-list developers" CACHE STRING
  "The packages' Maintainer: a name and an e-mail address in <>")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# shlibdeps adds the C and C++ runtime. The lookup's here-string needs bash
# 2.05b. npm is often installed outside the package manager, so it is only
# recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bash (>= 2.05b)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS npm)

include(CPack)
