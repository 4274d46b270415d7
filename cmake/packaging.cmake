# SPDX-FileCopyrightText: 2026 the service-list authors
# SPDX-License-Identifier: MIT
# The packages, each made by the tool made for it: target deb (debhelper),
# target tarball (GNU tar) and target package_source (git archive).

# debhelper's other commands lie beside dh_prep and are run by name.
find_program(DH_PREP_EXE dh_prep REQUIRED)
find_program(DPKG_SHLIBDEPS_EXE dpkg-shlibdeps REQUIRED)
find_program(TAR_EXE NAMES gtar tar REQUIRED)
find_package(Git REQUIRED)

set(maintainer_name "$ENV{DEBFULLNAME}")
if(maintainer_name STREQUAL "")
  set(maintainer_name "service-list developers")
endif()
set(maintainer "${maintainer_name} <$ENV{DEBEMAIL}>")
if("$ENV{DEBEMAIL}" STREQUAL "")
  message(WARNING "DEBEMAIL is empty, so the .deb's Maintainer, "
    "\"${maintainer}\", has no address: set DEBFULLNAME and DEBEMAIL.")
endif()

# The packages' timestamps: SOURCE_DATE_EPOCH when it is set as they are
# made, otherwise the release date at midnight UTC.
execute_process(
  COMMAND date -u -R -d "${SERVICE_LIST_RELEASE_DATE}"
  OUTPUT_VARIABLE debian_date OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND date -u -d "${SERVICE_LIST_RELEASE_DATE}" +%s
  OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
configure_file(cmake/debian/control.in debian/control @ONLY)
configure_file(cmake/debian/changelog.in debian/changelog @ONLY)

# The copyright file, in Debian's machine-readable format, from LICENSE: its
# copyright line, and the licence text after it (Debian calls MIT "Expat").
file(READ LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]*)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) \" line")
endif()
set(copyright "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n\n"
  "Files: *\n"
  "Copyright: ${copyright}\n"
  "License: Expat\n"
  "${license_text}\n")

# Both package targets install into this build directory and write its
# install_manifest.txt, so they run one at a time (USES_TERMINAL).
# dpkg-buildpackage would hand debhelper the control file's
# Rules-Requires-Root in the environment; these commands run without it.
set(dh ${CMAKE_COMMAND} -E env DEB_RULES_REQUIRES_ROOT=no)
add_custom_target(deb
  COMMAND ${dh} dh_prep
  COMMAND ${CMAKE_COMMAND} -E env
    DESTDIR=${CMAKE_CURRENT_BINARY_DIR}/debian/${PROJECT_NAME}
    ${CMAKE_COMMAND} --install . --prefix /usr --component Unspecified
  COMMAND ${dh} dh_installdocs
  COMMAND ${dh} dh_installchangelogs ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
  COMMAND ${dh} dh_strip --no-automatic-dbgsym
  COMMAND ${dh} dh_compress
  COMMAND ${dh} dh_fixperms
  COMMAND ${dh} dh_shlibdeps
  COMMAND ${dh} dh_gencontrol
  COMMAND ${dh} dh_md5sums
  COMMAND ${dh} sh -c [[SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$1} exec "$0" --destdir=.]]
    dh_builddeb ${release_epoch}
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  USES_TERMINAL VERBATIM)
add_dependencies(deb service-list man-page-gz)

# The binary tarball says what its program needs to run, as dpkg-shlibdeps
# measures it from the binary's symbol versions. (Its warning that the binary
# lies outside a package's directory concerns only .debs.)
set(tarball ${PROJECT_NAME}-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
set(stage ${CMAKE_CURRENT_BINARY_DIR}/tarball-stage)
set(stage_top ${stage}/${tarball})
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/REQUIREMENTS.head
  "This build runs on Linux on ${CMAKE_SYSTEM_PROCESSOR} where these "
  "libraries are at least as new\n(Debian package names: libc6 is glibc, "
  "libstdc++6 the C++ runtime of GCC), as\ndpkg-shlibdeps measured from its "
  "symbol versions when it was packed:\n\n")
add_custom_target(tarball
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${tarball}.tar ${tarball}.tar.gz
  COMMAND ${CMAKE_COMMAND} --install . --prefix ${stage_top} --strip
  COMMAND ${CMAKE_COMMAND} --install . --prefix ${stage_top}
    --component tarball
  COMMAND sh -c [[{ cat REQUIREMENTS.head; "$1" -O -e"$2" | sed 's/^shlibs:Depends=/  /; s/, /\n  /g'; } > "$3"]]
    sh ${DPKG_SHLIBDEPS_EXE} ${stage_top}/${CMAKE_INSTALL_BINDIR}/service-list
    ${stage_top}/${CMAKE_INSTALL_DOCDIR}/REQUIREMENTS
  COMMAND sh -c [[tar=$1 epoch=$2; shift 2; exec "$tar" --mtime="@${SOURCE_DATE_EPOCH:-$epoch}" "$@"]]
    sh ${TAR_EXE} ${release_epoch} --create --file=${tarball}.tar --directory=${stage} --format=gnu
    --sort=name --owner=0 --group=0 --numeric-owner --mode=u+w,go-w,a+rX
    -- ${tarball}
  COMMAND ${GZIP_EXE} -9 -n ${tarball}.tar
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  USES_TERMINAL VERBATIM)
add_dependencies(tarball service-list man-page-gz)

# The source tarball: exactly the files that HEAD tracks.
add_custom_target(package_source
  COMMAND ${GIT_EXECUTABLE} -c tar.umask=0022 archive --format=tar.gz -9
    --prefix=${PROJECT_NAME}-${PROJECT_VERSION}/
    --output=${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz
    HEAD
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  VERBATIM)
