# SPDX-License-Identifier: MIT
# The release this tree builds, as debian/changelog records it: its first
# entry must be the version of project(), so that a version bump cannot ship
# without its changelog entry, and the date of that entry is the release
# date (the manual page's, PELKAM_RELEASE_DATE, as YYYY-MM-DD), the same
# date dpkg-buildpackage takes SOURCE_DATE_EPOCH from: the same source
# gives the same files whenever it is built.
set(PELKAM_CHANGELOG ${PROJECT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PELKAM_CHANGELOG})
file(STRINGS ${PELKAM_CHANGELOG} changelog_lines)
list(GET changelog_lines 0 changelog_head)
if(NOT changelog_head MATCHES "^pelkam-charset \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog: the first entry is '${changelog_head}', "
    "not version ${PROJECT_VERSION} of project(): add an entry for it")
endif()

# The entry's trailer line: " -- NAME <ADDRESS>  Thu, 31 Dec 2026 12:00:00 +0000".
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(month_name ${CMAKE_MATCH_2})
    set(year ${CMAKE_MATCH_3})
    break()
  endif()
endforeach()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${month_name}" month)
if(NOT DEFINED year OR month LESS 0)
  message(FATAL_ERROR "debian/changelog: no trailer line with an RFC 5322 date in the first entry")
endif()
math(EXPR month "${month} + 1")
math(EXPR day "${day}")  # "05" and "5" alike
foreach(part month day)
  if(${part} LESS 10)
    set(${part} 0${${part}})
  endif()
endforeach()
set(PELKAM_RELEASE_DATE ${year}-${month}-${day})
