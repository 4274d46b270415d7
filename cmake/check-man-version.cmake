# SPDX-FileCopyrightText: 2026 the service-list authors
# SPDX-License-Identifier: MIT
# Run by ctest: renders the manual page's template in memory with a version
# and a date of its own, and checks that its .TH line carries both. A page
# that wrote out either by hand would show another.
set(PROJECT_VERSION 0.0.0-check)
set(SERVICE_LIST_RELEASE_DATE 2000-01-02)
file(READ ${TEMPLATE} template)
string(CONFIGURE "${template}" page @ONLY)
string(REGEX MATCH "\n\\.TH [^\n]*|^\\.TH [^\n]*" heading "${page}")
string(STRIP "${heading}" heading)
set(expected
  ".TH SERVICE-LIST 1 2000-01-02 \"service-list 0.0.0-check\" \"User Commands\"")
if(NOT heading STREQUAL expected)
  message(FATAL_ERROR
    "The manual page's heading is\n  ${heading}\nnot\n  ${expected}")
endif()
