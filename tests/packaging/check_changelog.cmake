# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DCHANGELOG=<debian/changelog> -DVERSION=<x.y.z> -DDATE=<yyyy-mm-dd>
#       -P check_changelog.cmake
# The package's changelog starts with an entry for the version being built,
# dated the release date the manual pages and the AppStream metadata carry.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${CHANGELOG} lines)
list(GET lines 0 first)
if(NOT first MATCHES "^quillmere \\(([^)]+)\\) [a-z-]+; urgency=[a-z]+$")
  message(FATAL_ERROR "The first line of ${CHANGELOG} is not an entry of quillmere: ${first}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} starts with ${CMAKE_MATCH_1}, the build is ${VERSION}: "
                      "add an entry for ${VERSION}")
endif()
foreach(line ${lines})
  if(line MATCHES "^ -- .+ <.+>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(day ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(year ${CMAKE_MATCH_3})
    break()
  endif()
endforeach()
if(NOT DEFINED year)
  message(FATAL_ERROR "The first entry of ${CHANGELOG} has no signature line")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${month} month_index)
math(EXPR month_number "${month_index} + 1")
string(REGEX MATCH "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$" _ ${DATE})
if(NOT (CMAKE_MATCH_1 EQUAL year AND CMAKE_MATCH_2 EQUAL month_number AND CMAKE_MATCH_3 EQUAL day))
  message(FATAL_ERROR "The first entry of ${CHANGELOG} is dated ${day} ${month} ${year}, "
                      "the release ${DATE}")
endif()
