# cmake -P script of the export tests: lists the dynamic symbols that LIBRARY defines (nm -D
# --defined-only, demangled) and fails
#   with EXPECTED (a file, one name a line): on every name exported and not listed, and every name
#                 listed and not exported, so that a change of the exported surface is always a
#                 deliberate change of that list;
#   with FORBIDDEN (a regular expression): on every exported name it matches;
#   with NO_UNIQUE set: on every GNU-unique symbol (nm's type u), which keeps a module from ever
#                 being unloaded.
foreach(var NM LIBRARY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE listing ERROR_VARIABLE problem RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY} (${rc}): ${problem}")
endif()

# Lines are "address type name"; a demangled name may hold spaces, semicolons and brackets.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
set(unique "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.+)$")
    list(APPEND exported "${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_1 STREQUAL "u")
      list(APPEND unique "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES exported)  # complete and base constructors demangle alike
list(SORT exported)
if(NOT exported)
  message(FATAL_ERROR "${LIBRARY} exports nothing: not the library this test is about")
endif()

set(failures "")
if(DEFINED EXPECTED)
  file(STRINGS ${EXPECTED} listed)
  list(FILTER listed EXCLUDE REGEX "^(#|$)")
  set(unlisted ${exported})
  list(REMOVE_ITEM unlisted ${listed})
  set(missing ${listed})
  list(REMOVE_ITEM missing ${exported})
  foreach(name IN LISTS unlisted)
    string(APPEND failures "  exported, not in the list: ${name}\n")
  endforeach()
  foreach(name IN LISTS missing)
    string(APPEND failures "  in the list, not exported: ${name}\n")
  endforeach()
endif()
if(DEFINED FORBIDDEN)
  foreach(name IN LISTS exported)
    if(name MATCHES "${FORBIDDEN}")
      string(APPEND failures "  exported, must stay inside: ${name}\n")
    endif()
  endforeach()
endif()
if(NO_UNIQUE)
  foreach(name IN LISTS unique)
    string(APPEND failures "  GNU-unique, the module could never be unloaded: ${name}\n")
  endforeach()
endif()
if(failures)
  message(FATAL_ERROR "The exports of ${LIBRARY} are not as they should be:\n${failures}")
endif()
