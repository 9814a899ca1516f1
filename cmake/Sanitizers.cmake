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
