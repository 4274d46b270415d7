# The hardening flags of Debian's dpkg-buildflags (hardening=+all), which the
# OpenSSF compiler options guide names too, as far as this compiler and
# linker accept them. They go before CXXFLAGS and LDFLAGS, so the flags a
# packager passes there come later on each command line and win.

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(hardening_compile "")
# The format-security check needs -Wformat beside it.
foreach(flag
    -fstack-protector-strong -fstack-clash-protection -fcf-protection
    "-Wformat -Werror=format-security")
  string(MAKE_C_IDENTIFIER "SERVICE_LIST_CXX_ACCEPTS${flag}" accepted)
  check_cxx_compiler_flag(${flag} ${accepted})
  if(${accepted})
    string(APPEND hardening_compile " ${flag}")
  endif()
endforeach()

set(hardening_link "")
foreach(flag -Wl,-z,relro -Wl,-z,now)
  string(MAKE_C_IDENTIFIER "SERVICE_LIST_LINKER_ACCEPTS${flag}" accepted)
  check_linker_flag(CXX ${flag} ${accepted})
  if(${accepted})
    string(APPEND hardening_link " ${flag}")
  endif()
endforeach()

# Definitions come before all flags. Fortified calls need the optimiser
# (without it glibc only warns), and a packager's own level is left alone.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

string(STRIP "${hardening_compile} ${CMAKE_CXX_FLAGS}" CMAKE_CXX_FLAGS)
string(STRIP "${hardening_link} ${CMAKE_EXE_LINKER_FLAGS}"
  CMAKE_EXE_LINKER_FLAGS)

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
