# qidl_generate(TARGET <name> IDL <file> [OUTPUT_NAME <stem>] [TLB_NAME <file>]
#               [IMPORT_DIRS <dir>...] [IMPORTS <qidl target>...])
#
# Runs the qidl generator at build time on <file> and makes <name>, a static library of the
# identifiers' definitions whose include directory holds the generated headers:
#   <stem>.h           interfaces, __uuidof associations, extern identifiers (include this one)
#   <stem>_dispids.h   DISPID_<Interface>_<Member> constants (included by <stem>.h)
#   <stem>_i.cpp       the identifiers' definitions (compiled into <name>)
#   <TLB_NAME>         the type library of our format (default <stem>.tlb)
# <stem> defaults to the file's name without extension. IMPORTS names other qidl targets whose
# definition files and type libraries this one imports (import "x.idl"; importlib("X.tlb")): their
# folders join the search path, they are generated first and linked. IMPORT_DIRS adds more folders.
# The type library's path is the target property QIDL_TLB and the variable <name>_TLB.
#
# In the win32 build the headers are still qidl's (one generated header serves both builds), but the
# type library a module embeds is the platform's format: i686-w64-mingw32-widl writes it from the
# same .idl file into <out>/win32/, and QIDL_TLB / <name>_TLB name that one. qidl's own stays in
# <out> (QIDL_OWN_TLB), and the target joins the global property KEVENT_QIDL_TARGETS, whose type
# libraries the win32 stage compares slot by slot and DISPID by DISPID (tests/win32).
set(KEVENT_WIDL_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Folder of oaidl.idl and ocidl.idl for widl")
set(KEVENT_WIDL_TLB_DIR /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH "Folder of stdole2.tlb for widl")

function(qidl_generate)
  cmake_parse_arguments(ARG "" "TARGET;IDL;OUTPUT_NAME;TLB_NAME" "IMPORT_DIRS;IMPORTS" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_IDL)
    message(FATAL_ERROR "qidl_generate needs TARGET and IDL")
  endif()
  get_filename_component(idl "${ARG_IDL}" ABSOLUTE)
  get_filename_component(idl_dir "${idl}" DIRECTORY)
  get_filename_component(stem "${idl}" NAME_WE)
  if(ARG_OUTPUT_NAME)
    set(stem ${ARG_OUTPUT_NAME})
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_generated)
  set(header ${out_dir}/${stem}.h)
  set(dispids ${out_dir}/${stem}_dispids.h)
  set(source ${out_dir}/${stem}_i.cpp)
  if(ARG_TLB_NAME)
    set(tlb ${out_dir}/${ARG_TLB_NAME})
  else()
    set(tlb ${out_dir}/${stem}.tlb)
  endif()

  set(import_flags "")
  set(import_deps "")
  foreach(dir ${ARG_IMPORT_DIRS})
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND import_flags -I ${dir})
  endforeach()
  foreach(imported ${ARG_IMPORTS})
    get_target_property(imported_src ${imported} QIDL_SOURCE_DIR)
    get_target_property(imported_out ${imported} QIDL_OUTPUT_DIR)
    get_target_property(imported_tlb ${imported} QIDL_OWN_TLB)
    list(APPEND import_flags -I ${imported_src} -I ${imported_out})
    list(APPEND import_deps ${imported_tlb} ${imported}_files)
  endforeach()

  file(MAKE_DIRECTORY ${out_dir})
  add_custom_command(
    OUTPUT ${header} ${dispids} ${source} ${tlb}
    COMMAND qidl ${import_flags} --header ${header} --dispids ${dispids} --source ${source} --tlb ${tlb}
            --depfile ${out_dir}/${stem}.d ${idl}
    DEPENDS qidl ${idl} ${import_deps}
    DEPFILE ${out_dir}/${stem}.d
    COMMENT "Generating ${stem}.h and its type library from ${ARG_IDL}"
    VERBATIM)
  set(own_tlb ${tlb})
  if(WIN32)
    get_filename_component(tlb_name "${tlb}" NAME)
    set(tlb ${out_dir}/win32/${tlb_name})
    set(widl_flags -I ${KEVENT_WIDL_IDL_DIR} -L ${KEVENT_WIDL_TLB_DIR})
    set(widl_deps "")
    foreach(imported ${ARG_IMPORTS})
      get_target_property(imported_src ${imported} QIDL_SOURCE_DIR)
      get_target_property(imported_tlb ${imported} QIDL_TLB)
      get_filename_component(imported_tlb_dir "${imported_tlb}" DIRECTORY)
      list(APPEND widl_flags -I ${imported_src} -L ${imported_tlb_dir})
      list(APPEND widl_deps ${imported_tlb})
    endforeach()
    foreach(dir ${ARG_IMPORT_DIRS})
      get_filename_component(dir "${dir}" ABSOLUTE)
      list(APPEND widl_flags -I ${dir})
    endforeach()
    file(MAKE_DIRECTORY ${out_dir}/win32)
    add_custom_command(
      OUTPUT ${tlb}
      COMMAND ${KEVENT_WIDL} -m32 --win32 ${widl_flags} -t -o ${tlb} ${idl}
      DEPENDS ${idl} ${widl_deps}
      COMMENT "Generating the Windows type library ${tlb_name} from ${ARG_IDL} (widl)"
      VERBATIM)
    set_property(GLOBAL APPEND PROPERTY KEVENT_QIDL_TARGETS ${ARG_TARGET})
  endif()
  add_custom_target(${ARG_TARGET}_files DEPENDS ${header} ${dispids} ${source} ${own_tlb} ${tlb})

  add_library(${ARG_TARGET} STATIC ${source} ${header} ${dispids})
  add_dependencies(${ARG_TARGET} ${ARG_TARGET}_files)
  target_include_directories(${ARG_TARGET} PUBLIC $<BUILD_INTERFACE:${out_dir}>)
  # The identifiers call nothing: in the tree they need qcompat's headers only, so that a program on
  # either copy of qcompat may link them; installed, they bring the one copy there is.
  target_link_libraries(${ARG_TARGET} PUBLIC $<BUILD_INTERFACE:qcompat_headers> $<INSTALL_INTERFACE:qcompat>
                        ${ARG_IMPORTS})
  set_target_properties(${ARG_TARGET} PROPERTIES
    QIDL_TLB ${tlb} QIDL_OWN_TLB ${own_tlb} QIDL_HEADER ${header} QIDL_OUTPUT_DIR ${out_dir}
    QIDL_SOURCE_DIR ${idl_dir})
  set(${ARG_TARGET}_TLB ${tlb} PARENT_SCOPE)
endfunction()
