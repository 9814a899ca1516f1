# KEVENT_SANITIZE selects one sanitizer build for the whole tree, so that libqcompat.so, the
# static QLib and every test share one runtime.
if(KEVENT_SANITIZE STREQUAL "address+undefined")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KEVENT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KEVENT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KEVENT_SANITIZE must be empty, address+undefined or thread, not '${KEVENT_SANITIZE}'")
endif()

# The fuzz build instruments the whole tree for libFuzzer's coverage and checks it with
# AddressSanitizer+UndefinedBehaviorSanitizer; only the fuzz programs link libFuzzer itself
# (KEVENT_FUZZ_FLAGS, see fuzz/CMakeLists.txt).
if(KEVENT_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KEVENT_BUILD_FUZZ needs clang (the fuzz preset selects it)")
  endif()
  if(NOT KEVENT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KEVENT_BUILD_FUZZ brings its own sanitizers; leave KEVENT_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(KEVENT_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined)
endif()

# Sanitizer and fuzz builds check the debug assertions (qcompat/base/debugassert.h) even in their
# optimised configurations, which define NDEBUG.
if(NOT KEVENT_SANITIZE STREQUAL "" OR KEVENT_BUILD_FUZZ)
  add_compile_definitions(KEVENT_CHECKED_BUILD)
endif()
