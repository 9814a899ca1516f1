# Checks that clang's thread-safety analysis is live for QLib's locks: held.cpp compiles, and
# unheld.cpp is refused for both of its faults. Run as
#   cmake -DCOMPILER=... -DINCLUDE_DIR=... -DSOURCE_DIR=... -P check_annotations.cmake
set(flags -std=c++20 -fsyntax-only -Wthread-safety -Werror -I${INCLUDE_DIR})

execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE_DIR}/held.cpp
                RESULT_VARIABLE held_result OUTPUT_VARIABLE held_out ERROR_VARIABLE held_out)
if(NOT held_result EQUAL 0)
  message(FATAL_ERROR "held.cpp, which keeps to its lock, is refused:\n${held_out}")
endif()

execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE_DIR}/unheld.cpp
                RESULT_VARIABLE unheld_result OUTPUT_VARIABLE unheld_out ERROR_VARIABLE unheld_out)
if(unheld_result EQUAL 0)
  message(FATAL_ERROR "unheld.cpp, which touches guarded state without its lock, compiles")
endif()
foreach(expected "writing variable 'm_nCount' requires holding" "calling function 'AddLocked' requires holding")
  string(FIND "${unheld_out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "unheld.cpp is refused, but not with \"${expected}\":\n${unheld_out}")
  endif()
endforeach()
