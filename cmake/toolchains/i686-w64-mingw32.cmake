# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model, so that std::mutex and
# std::thread exist): the platform's own headers and libraries, Unicode throughout, Windows 7 and
# later, the C and C++ run-times linked statically so that the programs and DLLs run with nothing
# beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KEVENT_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KEVENT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEVENT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KEVENT_MINGW_PREFIX}-windres)
set(KEVENT_WIDL ${KEVENT_MINGW_PREFIX}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${KEVENT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -municode makes every program enter at wmain, so the compiler checks (whose programs have main)
# compile without linking.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_FLAGS_INIT "-municode -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-municode -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0601")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-municode -static")
# A DLL's .def file names its exports undecorated, as the platform's tools do; the linker maps
# them to the __stdcall symbols (DllGetClassObject@12).
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--enable-stdcall-fixup")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--enable-stdcall-fixup")

# The programs run under wine (a 32-bit prefix: scripts/win32.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
