# cmake -P script of the install_client test: installs KEVENT_BUILD_DIR into a temporary prefix,
# configures, builds and runs the client project against that prefix only, runs the installed tools
# (kevent finds the installed servers in lib/), and removes the temporary folder whatever the
# outcome.
foreach(var KEVENT_BUILD_DIR CLIENT_SOURCE_DIR CLIENT_GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_client.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND mktemp -d -t kevent-install-XXXXXX
  OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${work}")
  message(FATAL_ERROR "cannot make a temporary folder: ${rc}")
endif()
set(prefix ${work}/prefix)
set(build ${work}/build)

macro(fail text)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "${text}")
endmacro()

# step(<what> <command>...): runs the command; on a non-zero exit, fails with its output.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    fail("${what} failed (${rc}):\n${out}")
  endif()
endfunction()

# Whatever the installed programs do with machine state happens in the temporary folder.
set(ENV{QCOMPAT_ROOT} ${work}/state)
set(ENV{QCOMPAT_DEBUG_OUTPUT} ${work}/debug_output.txt)
set(ENV{TMP} ${work}/tmp)
file(MAKE_DIRECTORY ${work}/tmp)

set(config_args "")
if(CLIENT_BUILD_TYPE)
  set(config_args --config ${CLIENT_BUILD_TYPE})
endif()
step("cmake --install" ${CMAKE_COMMAND} --install ${KEVENT_BUILD_DIR} --prefix ${prefix} ${config_args})

foreach(pattern lib*/cmake/qcompat/qcompatConfig.cmake lib*/cmake/QLib/QLibConfig.cmake
                lib*/libqcompat_atl.a include/qcompat/base/base.h include/qcompat/atl/atl.h
                include/qlib/qutilitylib/qwstring.h lib*/libkitems.so share/KEvent/KItems.tlb
                include/kitems/kitems.h lib*/libkevent.so include/kevent/kouterlistener.h bin/kevent)
  file(GLOB present ${prefix}/${pattern})
  if(NOT present)
    fail("the installed tree has no ${pattern}")
  endif()
endforeach()

# qcompat's own headers stay in the tree: the client below builds with the public ones alone.
file(GLOB_RECURSE internal LIST_DIRECTORIES true RELATIVE ${prefix} ${prefix}/include/qcompat/*)
list(FILTER internal INCLUDE REGEX "(^|/)internal(/|$)")
if(internal)
  fail("the installed tree holds qcompat's internal headers: ${internal}")
endif()

# Only the temporary prefix may satisfy the client's find_package calls.
step("configuring the client" ${CMAKE_COMMAND} -S ${CLIENT_SOURCE_DIR} -B ${build}
  -G ${CLIENT_GENERATOR} "-DCMAKE_MAKE_PROGRAM=${CLIENT_MAKE_PROGRAM}"
  "-DCMAKE_CXX_COMPILER=${CLIENT_CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CLIENT_CXX_FLAGS}"
  "-DCMAKE_BUILD_TYPE=${CLIENT_BUILD_TYPE}" "-DCMAKE_PREFIX_PATH=${prefix}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${build}/CMakeCache.txt found REGEX "^(qcompat|QLib|KEvent)_DIR:")
foreach(line ${found})
  if(NOT line MATCHES "=${prefix}/")
    fail("the client found a package outside the installed tree: ${line}")
  endif()
endforeach()

step("building the client" ${CMAKE_COMMAND} --build ${build})
step("running the client" ${build}/kevent_install_client)
# The installed tools must find the installed libqcompat.so by themselves.
if(EXISTS ${prefix}/bin/qreg)
  step("running the installed qreg" ${prefix}/bin/qreg /?)
endif()
step("running the installed kevent" ${prefix}/bin/kevent --listeners inner --serialize on)

file(REMOVE_RECURSE "${work}")
