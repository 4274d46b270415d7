# The packages: cmake --workflow --preset package makes the .deb and the
# binary tarball; the package_source target makes the source tarball.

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

# The Maintainer: CPACK_PACKAGE_CONTACT when given, otherwise DEBFULLNAME and
# DEBEMAIL, as Debian's own tools read them (DEBEMAIL may hold the name too).
if(NOT CPACK_PACKAGE_CONTACT)
  set(maintainer_name "service-list developers")
  if(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(maintainer_name "$ENV{DEBFULLNAME}")
  endif()
  if("$ENV{DEBEMAIL}" MATCHES "<.*>")
    set(CPACK_PACKAGE_CONTACT "$ENV{DEBEMAIL}")
  elseif(NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(CPACK_PACKAGE_CONTACT "${maintainer_name} <$ENV{DEBEMAIL}>")
  else()
    set(CPACK_PACKAGE_CONTACT "${maintainer_name}")
  endif()
endif()
if(SERVICE_LIST_PACKAGING AND
    NOT CPACK_PACKAGE_CONTACT MATCHES "<[^<>@ ]+@[^<> ]+>$")
  message(WARNING "The packages' Maintainer, \"${CPACK_PACKAGE_CONTACT}\", "
    "has no e-mail address: set DEBFULLNAME and DEBEMAIL, or "
    "CPACK_PACKAGE_CONTACT to \"Name <address>\".")
endif()

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# A Debian revision makes the package non-native, so that CHANGELOG.md can go
# in as the upstream changelog beside a Debian-format one.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# shlibdeps adds the C and C++ runtime. The lookup's here-string needs bash
# 2.05b. npm is often installed outside the package manager, so it is only
# recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bash (>= 2.05b)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS npm)
# The binary tarball names what its program runs on.
set(CPACK_PACKAGE_FILE_NAME
  "${PROJECT_NAME}-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR}")

# The changelogs, which differ between the two packages: the .deb has
# Debian's gzipped changelog.gz and changelog.Debian.gz, the tarball
# CHANGELOG.md as it stands.
set(package_doc ${CMAKE_CURRENT_BINARY_DIR}/package-doc)
execute_process(
  COMMAND date -u -R -d "${SERVICE_LIST_RELEASE_DATE}"
  OUTPUT_VARIABLE debian_date OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
configure_file(cmake/changelog.Debian.in changelog.Debian @ONLY)
# The packages' timestamps, for cpack when SOURCE_DATE_EPOCH is not given:
# the release date, at midnight UTC.
execute_process(
  COMMAND date -u -d "${SERVICE_LIST_RELEASE_DATE}" +%s
  OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
# The packages' files get their modes here, not from the builder's umask.
configure_file(CHANGELOG.md ${package_doc}/tgz/CHANGELOG.md
  COPYONLY NO_SOURCE_PERMISSIONS)
add_custom_command(
  OUTPUT ${package_doc}/deb/changelog.gz ${package_doc}/deb/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_doc}/deb
  COMMAND ${GZIP_EXE} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
    > ${package_doc}/deb/changelog.gz
  COMMAND ${GZIP_EXE} -9 -n -c changelog.Debian
    > ${package_doc}/deb/changelog.Debian.gz
  COMMAND chmod 0644
    ${package_doc}/deb/changelog.gz ${package_doc}/deb/changelog.Debian.gz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
    ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian
  COMMENT "Compressing the Debian package's changelogs")
add_custom_target(package-changelogs ALL
  DEPENDS ${package_doc}/deb/changelog.gz ${package_doc}/deb/changelog.Debian.gz)
# cpack's own archives list their members in the order that the file system
# gives, with the builder's uid and gid, and its .deb counts the directories'
# st_size in Installed-Size. So each package is made again after cpack by
# GNU tar, gzip and dpkg-deb (cmake/CPackPostBuild.cmake).
find_program(TAR_EXE NAMES gtar tar)
find_program(DPKG_DEB_EXE dpkg-deb)
set(CPACK_POST_BUILD_SCRIPTS
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CPackPostBuild.cmake)

# The source tarball: the checked-out commit's tracked files, as git archive
# gives them, and nothing else that lies in the work tree. The project config
# file stages them here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
set(source_stage ${CMAKE_CURRENT_BINARY_DIR}/package-source)
set(CPACK_SOURCE_INSTALLED_DIRECTORIES
  "${source_stage}/${CPACK_SOURCE_PACKAGE_FILE_NAME};/")
set(CPACK_SOURCE_IGNORE_FILES "")
find_package(Git QUIET)

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProject.cmake)
configure_file(cmake/CPackProject.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

include(CPack)
