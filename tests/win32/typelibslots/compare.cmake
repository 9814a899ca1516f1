# Runs PLATFORM_LISTER on PLATFORM_TLB under WINE and HOST_LISTER on HOST_TLB, each bounded by
# TIMEOUT seconds, and fails unless both succeed with the same listing (line ends aside).
set(PLATFORM_COMMAND ${WINE} ${PLATFORM_LISTER} ${PLATFORM_TLB})
set(HOST_COMMAND ${HOST_LISTER} ${HOST_TLB})
foreach(side PLATFORM HOST)
  execute_process(COMMAND ${${side}_COMMAND} TIMEOUT ${TIMEOUT}
                  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${${side}_COMMAND} failed (${result}): ${errors}")
  endif()
  string(REPLACE "\r" "" listing "${listing}")
  set(${side}_LISTING "${listing}")
endforeach()
if(NOT PLATFORM_LISTING STREQUAL HOST_LISTING)
  message(FATAL_ERROR "widl's type library (platform) and qidl's (host) differ:\n"
                      "--- platform\n${PLATFORM_LISTING}--- host\n${HOST_LISTING}")
endif()
message(STATUS "same slots and DISPIDs:\n${HOST_LISTING}")
