# What the program's build asks for of each hardening property that a test
# checks in the built program: all of them with SERVICE_LIST_HARDENING (as
# the README promises, whatever cmake/hardening.cmake adds: that is what the
# test checks), less those that the packager's own flags turn off, or more
# that they turn on. Include it before the hardening flags join the
# packager's. The flags are
# read in the order that the command lines hold them, where the last of a
# flag and its opposite wins. Sets SERVICE_LIST_ASKS_PIE, _RELRO, _BIND_NOW
# and _STACK_PROTECTOR to 0 or 1.

if(SERVICE_LIST_HARDENING)
  set(asked_default 1)
else()
  set(asked_default 0)
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" asked_config)
set(asked_compile "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${asked_config}}")
# A link line holds the compile flags, then the linker flags.
set(asked_link "${asked_compile} ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${asked_config}}")
separate_arguments(asked_compile UNIX_COMMAND "${asked_compile}")
separate_arguments(asked_link UNIX_COMMAND "${asked_link}")

set(SERVICE_LIST_ASKS_STACK_PROTECTOR ${asked_default})
foreach(flag IN LISTS asked_compile)
  if(flag MATCHES "^-fstack-protector(-strong|-all)?$")
    set(SERVICE_LIST_ASKS_STACK_PROTECTOR 1)
  elseif(flag MATCHES "^-f(no-stack-protector|stack-protector-explicit)$")
    set(SERVICE_LIST_ASKS_STACK_PROTECTOR 0)
  endif()
endforeach()

# The words that reach the linker come from -Wl,WORD[,WORD...] and
# -Xlinker WORD; the compiler's own -z KEYWORD passes as they do. A program
# linked -static (or -static-pie) needs no dynamic linker: neither BIND_NOW
# nor the dynamic symbol that shows the stack protector can be asked of it.
set(SERVICE_LIST_ASKS_PIE ${asked_default})
set(asked_static OFF)
set(asked_linker_words "")
set(asked_next "")
foreach(flag IN LISTS asked_link)
  if(asked_next STREQUAL "linker")
    list(APPEND asked_linker_words "${flag}")
    set(asked_next "")
    continue()
  elseif(asked_next STREQUAL "z")
    list(APPEND asked_linker_words -z "${flag}")
    set(asked_next "")
    continue()
  endif()
  if(flag STREQUAL "-pie")
    set(SERVICE_LIST_ASKS_PIE 1)
  elseif(flag MATCHES "^-(no-pie|shared)$")
    set(SERVICE_LIST_ASKS_PIE 0)
  elseif(flag STREQUAL "-static-pie")
    set(SERVICE_LIST_ASKS_PIE 1)
    set(asked_static ON)
  elseif(flag STREQUAL "-static")
    set(SERVICE_LIST_ASKS_PIE 0)
    set(asked_static ON)
  elseif(flag STREQUAL "-Xlinker")
    set(asked_next "linker")
  elseif(flag STREQUAL "-z")
    set(asked_next "z")
  elseif(flag MATCHES "^-Wl,(.*)$")
    string(REPLACE "," ";" words "${CMAKE_MATCH_1}")
    list(APPEND asked_linker_words ${words})
  endif()
endforeach()

# -z KEYWORD, or -zKEYWORD as one word.
set(asked_keywords "")
set(asked_z_next OFF)
foreach(word IN LISTS asked_linker_words)
  if(asked_z_next)
    list(APPEND asked_keywords "${word}")
    set(asked_z_next OFF)
  elseif(word STREQUAL "-z")
    set(asked_z_next ON)
  elseif(word MATCHES "^-z(.+)$")
    list(APPEND asked_keywords "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(SERVICE_LIST_ASKS_RELRO ${asked_default})
set(SERVICE_LIST_ASKS_BIND_NOW ${asked_default})
foreach(keyword IN LISTS asked_keywords)
  if(keyword STREQUAL "relro")
    set(SERVICE_LIST_ASKS_RELRO 1)
  elseif(keyword STREQUAL "norelro")
    set(SERVICE_LIST_ASKS_RELRO 0)
  elseif(keyword STREQUAL "now")
    set(SERVICE_LIST_ASKS_BIND_NOW 1)
  elseif(keyword STREQUAL "lazy")
    set(SERVICE_LIST_ASKS_BIND_NOW 0)
  endif()
endforeach()

if(asked_static)
  set(SERVICE_LIST_ASKS_BIND_NOW 0)
  set(SERVICE_LIST_ASKS_STACK_PROTECTOR 0)
endif()
