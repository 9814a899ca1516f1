# The tests of the win32 stage, run by `ctest --preset win32` under wine (scripts/win32.sh makes a
# fresh prefix for the run). A program of this build runs through the cross-compiling emulator;
# the platform's own programs (regsvr32, cscript) through KEVENT_WINE. Every run is bounded by
# KEVENT_WIN32_TEST_TIMEOUT.
#
# How a library joins the stage: its CMakeLists.txt builds unchanged in the win32 preset. A DLL
# lists a .def file of its four exports among its sources (the platform's linker takes it; a
# Linux build ignores it) and embeds its resources with qcompat_embed_resources (a resource script
# compiled by windres here); qidl_generate gives it widl's type library, which the stage compares
# with qidl's (tests/win32/typelibslots). Its win32 tests, in its test folder's CMakeLists.txt,
# which tests/win32/CMakeLists.txt adds to the win32 build:
#   if(WIN32)
#     kevent_win32_register_module(TARGET kitems FIXTURE kitems_registered)
#     kevent_win32_test(NAME kitems_client COMMAND kitems_client ${kitems_WINDOWS_PATH}
#                       FIXTURES kitems_registered)
#     kevent_win32_script_test(NAME kitems_script_client SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/kitems_client.vbs
#                              FIXTURES kitems_registered)
#   endif()
set(KEVENT_WINE ${CMAKE_CROSSCOMPILING_EMULATOR})
set(KEVENT_WIN32_TEST_TIMEOUT 120 CACHE STRING "Seconds one wine run of the win32 stage may take")

# The Windows name of a file of the build tree, as wine's drive Z: (the root) shows it.
function(kevent_win32_path out path)
  string(REPLACE "/" "\\" windows "${path}")
  set(${out} "Z:${windows}" PARENT_SCOPE)
endfunction()

# A test of the stage: COMMAND's program with its arguments; FIXTURES names the fixtures it needs
# (a registered module, say); PASS_REGULAR_EXPRESSION, for a program whose exit code says nothing
# (cscript), the line its output must hold, and then no line may start with "FAILED".
function(kevent_win32_test)
  cmake_parse_arguments(ARG "" "NAME;PASS_REGULAR_EXPRESSION" "COMMAND;FIXTURES" ${ARGN})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${KEVENT_WIN32_TEST_TIMEOUT} LABELS win32)
  if(ARG_FIXTURES)
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(ARG_PASS_REGULAR_EXPRESSION)
    set_tests_properties(${ARG_NAME} PROPERTIES PASS_REGULAR_EXPRESSION "${ARG_PASS_REGULAR_EXPRESSION}"
                                                FAIL_REGULAR_EXPRESSION "(^|\n)FAILED")
  endif()
endfunction()

# A script client of the stage, run by the platform's cscript: SCRIPT, a file of this source tree,
# prints "all checks held" when every check held and a line starting with "FAILED" for each one
# that did not (cscript's exit code says nothing: it is 0 when a script stops on an error).
function(kevent_win32_script_test)
  cmake_parse_arguments(ARG "" "NAME;SCRIPT" "FIXTURES" ${ARGN})
  kevent_win32_path(script ${ARG_SCRIPT})
  kevent_win32_test(NAME ${ARG_NAME} COMMAND ${KEVENT_WINE} cscript //nologo ${script}
                    FIXTURES ${ARG_FIXTURES} PASS_REGULAR_EXPRESSION "all checks held")
endfunction()

# Registers a DLL with the platform's regsvr32 before the tests that need FIXTURE and unregisters
# it after them; both runs are tests of their own. The variable <TARGET>_WINDOWS_PATH names the
# DLL for the tests' arguments.
function(kevent_win32_register_module)
  cmake_parse_arguments(ARG "" "TARGET;FIXTURE" "" ${ARGN})
  get_target_property(dir ${ARG_TARGET} BINARY_DIR)
  get_target_property(name ${ARG_TARGET} OUTPUT_NAME)
  if(NOT name)
    set(name ${ARG_TARGET})
  endif()
  # A module that sets no PREFIX of its own gets the toolchain's ("lib": libkitems.dll).
  get_target_property(prefix ${ARG_TARGET} PREFIX)
  if(prefix STREQUAL "prefix-NOTFOUND")
    set(prefix ${CMAKE_SHARED_MODULE_PREFIX})
  endif()
  kevent_win32_path(dll "${dir}/${prefix}${name}${CMAKE_SHARED_MODULE_SUFFIX}")
  kevent_win32_test(NAME ${ARG_TARGET}_regsvr32 COMMAND ${KEVENT_WINE} regsvr32 /s ${dll})
  kevent_win32_test(NAME ${ARG_TARGET}_regsvr32_unregister COMMAND ${KEVENT_WINE} regsvr32 /s /u ${dll})
  set_tests_properties(${ARG_TARGET}_regsvr32 PROPERTIES FIXTURES_SETUP ${ARG_FIXTURE})
  set_tests_properties(${ARG_TARGET}_regsvr32_unregister PROPERTIES FIXTURES_CLEANUP ${ARG_FIXTURE})
  set(${ARG_TARGET}_WINDOWS_PATH ${dll} PARENT_SCOPE)
endfunction()
