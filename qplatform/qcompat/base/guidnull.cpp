#include "qcompat/base/types.h"

#include "qcompat/base/exports.h"

__attribute__((visibility("default"))) extern const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
