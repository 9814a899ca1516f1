# What `cmake --install` lays out, so that a program outside this tree builds against it:
#
#   bin/                    the tools (qreg, qevents, qregsvr, qlog, qidl, kevent)
#   lib/                    libqcompat.so, libqcompat_atl.a (the class framework's compiled code),
#                           libqutility.a, the identifier libraries of the IDL targets, the
#                           in-process servers libkitems.so and libkevent.so (for qregsvr, and
#                           found there by kevent)
#   include/qcompat, include/qlib       the headers, included as "qcompat/<area>/x.h" and
#                                       "qlib/qutilitylib/x.h", as in the tree; qcompat's own
#                                       headers (the areas' internal/ folders) are not installed
#   include/kevent, include/kitems      the headers generated from the interface definitions, and
#                                       the component's outer listener class (kouterlistener.h)
#   share/KEvent/           the type libraries generated from them
#   lib/cmake/<package>/    the package configurations
#
# A client says
#   find_package(qcompat CONFIG REQUIRED)   ->  KEvent::qcompat, KEvent::qcompat_atl (for modules)
#   find_package(QLib CONFIG REQUIRED)      ->  KEvent::qutility (brings qcompat along)
#   find_package(KEvent CONFIG REQUIRED)    ->  KEvent::kevent_idl, KEvent::kitems_idl
# The same KEvent:: names exist inside the tree as aliases. The sanitizer flags of the build are not
# part of the installed interface; the variable qcompat_SANITIZE tells a client which one the
# installed libraries carry, since it must build with the same one.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KEVENT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake)

add_library(KEvent::qcompat ALIAS qcompat)
add_library(KEvent::qcompat_atl ALIAS qcompat_atl)
add_library(KEvent::qutility ALIAS qutility)

# The headers need the language level the tree is written in.
target_compile_features(qcompat INTERFACE cxx_std_20)

# --- qcompat -------------------------------------------------------------------------------------
install(TARGETS qcompat qcompat_atl EXPORT qcompatTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The win32 folder forwards to the platform's own headers and serves only the win32 build.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/qplatform/qcompat/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qcompat
  FILES_MATCHING PATTERN "*.h" PATTERN "internal" EXCLUDE PATTERN "win32" EXCLUDE)

# --- QLib ----------------------------------------------------------------------------------------
install(TARGETS qutility EXPORT QLibTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/qplatform/qlib/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qlib
  FILES_MATCHING PATTERN "*.h")

# --- the interface definitions -------------------------------------------------------------------
# qidl_generate() gives its target the generated folder of the build tree as include directory; the
# installed target gets include/<name>, where <name> is the target's name without "_idl".
set(kevent_idl_targets "")
foreach(idl_target kitems_idl kevent_idl)
  if(NOT TARGET ${idl_target})
    continue()
  endif()
  string(REGEX REPLACE "_idl$" "" idl_name ${idl_target})
  get_target_property(idl_out ${idl_target} QIDL_OUTPUT_DIR)
  get_target_property(idl_tlb ${idl_target} QIDL_TLB)
  target_include_directories(${idl_target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${idl_name}>)
  add_library(KEvent::${idl_target} ALIAS ${idl_target})
  install(DIRECTORY ${idl_out}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${idl_name}
    FILES_MATCHING PATTERN "*.h")
  install(FILES ${idl_tlb} DESTINATION ${CMAKE_INSTALL_DATADIR}/KEvent)
  list(APPEND kevent_idl_targets ${idl_target})
endforeach()
if(kevent_idl_targets)
  install(TARGETS ${kevent_idl_targets} EXPORT KEventTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# --- the items library ---------------------------------------------------------------------------
# An in-process server: registered from where it is installed, it finds libqcompat.so beside it.
if(TARGET kitems)
  set_target_properties(kitems PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS kitems LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# --- the event component -------------------------------------------------------------------------
# Its in-process server, beside libqcompat.so like the items library's, and the class a client of
# its inner listener derives from, included as "kevent/kouterlistener.h".
if(TARGET kevent)
  set_target_properties(kevent PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS kevent LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/qplatform/kevent/kouterlistener.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kevent)
endif()

# --- the tools -----------------------------------------------------------------------------------
# msgfilegen only runs during the build, so it is not installed. The installed tools find
# libqcompat.so next to themselves, in the library folder beside bin/.
file(RELATIVE_PATH bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
foreach(tool qreg qevents qregsvr qlog qidl kevent_showcase)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# --- the package configurations ------------------------------------------------------------------
# kevent_install_package(<package> <export set> <config text>): installs, under lib/cmake/<package>,
# the export set, the configuration made from the text (@VAR@ replaced now, PACKAGE_PREFIX_DIR set
# when it is read) and a version file that accepts the same major version.
function(kevent_install_package package export_set config_text)
  set(dir ${KEVENT_INSTALL_CMAKEDIR}/${package})
  set(gen ${PROJECT_BINARY_DIR}/package/${package})
  install(EXPORT ${export_set} NAMESPACE KEvent:: DESTINATION ${dir} FILE ${export_set}.cmake)
  set(PACKAGE_INIT "@PACKAGE_INIT@")  # left for configure_package_config_file to fill in
  file(CONFIGURE OUTPUT ${gen}/${package}Config.cmake.in CONTENT "@PACKAGE_INIT@\n${config_text}" @ONLY)
  configure_package_config_file(${gen}/${package}Config.cmake.in ${gen}/${package}Config.cmake
    INSTALL_DESTINATION ${dir} NO_SET_AND_CHECK_MACRO NO_CHECK_REQUIRED_COMPONENTS_MACRO)
  write_basic_package_version_file(${gen}/${package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${gen}/${package}Config.cmake ${gen}/${package}ConfigVersion.cmake DESTINATION ${dir})
endfunction()

# Each package finds the others of this installation first, beside its own folder, even when a
# client names only this package's folder (<package>_DIR).
kevent_install_package(qcompat qcompatTargets [=[
# qcompat @PROJECT_VERSION@: KEvent::qcompat, the platform layer (libqcompat.so) and its headers, and
# KEvent::qcompat_atl, the class framework's compiled code (libqcompat_atl.a), which each module
# that uses the framework links.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/qcompatTargets.cmake")
# The sanitizer the installed libraries were built with ("", "address+undefined" or "thread"); a
# program that links them must be built and linked with the same -fsanitize flags.
set(qcompat_SANITIZE "@KEVENT_SANITIZE@")
]=])

kevent_install_package(QLib QLibTargets [=[
# QLib @PROJECT_VERSION@: KEvent::qutility, the utility library (libqutility.a), on qcompat.
include(CMakeFindDependencyMacro)
find_dependency(qcompat @PROJECT_VERSION@ EXACT CONFIG HINTS "${PACKAGE_PREFIX_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/QLibTargets.cmake")
]=])

if(kevent_idl_targets)
  kevent_install_package(KEvent KEventTargets [=[
# KEvent @PROJECT_VERSION@: the component's contract, generated from its interface definitions:
# KEvent::kevent_idl and KEvent::kitems_idl (headers kevent.h and kitems.h and the identifiers).
# Their type libraries are in share/KEvent.
include(CMakeFindDependencyMacro)
find_dependency(qcompat @PROJECT_VERSION@ EXACT CONFIG HINTS "${PACKAGE_PREFIX_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/KEventTargets.cmake")
]=])
endif()
