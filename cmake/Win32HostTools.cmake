# The generators of a cross build, built with the build machine's compiler and run there: qidl
# (headers and type libraries from .idl files), msgfilegen (the bytes of QEventMessages.dll) and
# typelibslots (the listing of qidl's type libraries that the stage compares with widl's).
# They are the same sources as in the Linux tree, configured as a project of their own below
# build/<preset>/host-tools, and stand here as the imported programs `qidl` and `msgfilegen`,
# so that the add_custom_command calls of cmake/QIdl.cmake and tools/msgfilegen run them unchanged.
include(ExternalProject)

set(KEVENT_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(KEVENT_HOST_QIDL ${KEVENT_HOST_TOOLS_DIR}/tools/qidl/qidl)
set(KEVENT_HOST_MSGFILEGEN ${KEVENT_HOST_TOOLS_DIR}/tools/msgfilegen/msgfilegen)
set(KEVENT_HOST_TYPELIBSLOTS ${KEVENT_HOST_TOOLS_DIR}/tools/typelibslots/typelibslots)

ExternalProject_Add(kevent_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${KEVENT_HOST_TOOLS_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS -DKEVENT_HOST_TOOLS_ONLY=ON -DKEVENT_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${KEVENT_HOST_TOOLS_DIR} --target qidl msgfilegen typelibslots
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${KEVENT_HOST_QIDL} ${KEVENT_HOST_MSGFILEGEN} ${KEVENT_HOST_TYPELIBSLOTS}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

foreach(tool qidl msgfilegen typelibslots)
  add_executable(${tool} IMPORTED GLOBAL)
  string(TOUPPER ${tool} upper)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${KEVENT_HOST_${upper}})
  add_dependencies(${tool} kevent_host_tools)
endforeach()
