# SPDX-FileCopyrightText: 2026 the service-list authors
# SPDX-License-Identifier: MIT
# The hardening flags of Debian's dpkg-buildflags (hardening=+all), which the
# OpenSSF compiler options guide names too, as far as this compiler and
# linker take them without a word: a flag that the compiler only warns about
# protects nothing (clang 14 ignores -fstack-clash-protection so on arm64 and
# armhf), and would stop a build with warnings as errors. They go before
# CXXFLAGS and LDFLAGS, so the flags a packager passes there come later on
# each command line and win.

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

set(hardening_compile "")
set(CMAKE_REQUIRED_FLAGS -Werror)
# The format-security check needs -Wformat beside it.
foreach(flag
    -fPIE -fstack-protector-strong -fstack-clash-protection -fcf-protection
    "-Wformat -Werror=format-security")
  string(MAKE_C_IDENTIFIER "SERVICE_LIST_CXX_QUIETLY_TAKES${flag}" accepted)
  check_cxx_compiler_flag(${flag} ${accepted})
  if(${accepted})
    string(APPEND hardening_compile " ${flag}")
  endif()
endforeach()

# PIE among the flags rather than by CMAKE_POSITION_INDEPENDENT_CODE, which
# would put -pie after LDFLAGS, where a packager's -no-pie could not undo it.
set(hardening_link "")
set(CMAKE_REQUIRED_FLAGS "-Werror -fPIE")
foreach(flag -pie -Wl,-z,relro -Wl,-z,now)
  if(flag STREQUAL "-pie" AND NOT SERVICE_LIST_CXX_QUIETLY_TAKES_fPIE)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "SERVICE_LIST_LINKER_QUIETLY_TAKES${flag}" accepted)
  check_linker_flag(CXX ${flag} ${accepted})
  if(${accepted})
    string(APPEND hardening_link " ${flag}")
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

# Definitions come before all flags. Fortified calls need the optimiser
# (without it glibc only warns), so only the optimised build types get it; a
# None build, as distributions make, takes it from their CPPFLAGS. A
# packager's own setting is left alone.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions(
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

string(STRIP "${hardening_compile} ${CMAKE_CXX_FLAGS}" CMAKE_CXX_FLAGS)
string(STRIP "${hardening_link} ${CMAKE_EXE_LINKER_FLAGS}"
  CMAKE_EXE_LINKER_FLAGS)
