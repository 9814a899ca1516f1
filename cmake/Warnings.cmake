# Every target of the tree builds warning-free with these; -Werror keeps it that way.
add_compile_options(-Wall -Wextra -Werror)

# g++ 12 at -O2/-O3 reports overlapping copies inside std::string's own operator+ and insert
# (GCC bug 105651, fixed in 13): a false alarm in library code, so the check is off there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

# clang checks the locking that the thread-safety annotations describe (qcompat/base/threadsafety.h);
# g++ has no such analysis, and there the annotations are empty.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wthread-safety)
endif()
