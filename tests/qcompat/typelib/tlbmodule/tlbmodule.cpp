// A module that carries the test library as its resources TYPELIB 1 and 2, for loading a type
// library from a module path. It has no code the tests call.
#include "qcompat/base/exports.h"

QCOMPAT_API int TlbModuleMarker() { return 1; }
