// Named kernel objects live in shared memory until somebody removes them, and the platform layer
// never does (see qcompat/kernel/internal/sharedobject.h). A test that makes one holds its name here, so
// that the object is removed when the test ends and runs leave nothing behind.
#pragma once

#include <string>

#include "qcompat/base/types.h"

namespace testsupport {

class ScopedKernelObjectName {
 public:
  // pszKernelName: the full kernel object name ("Global\..."), as objects are created with it.
  explicit ScopedKernelObjectName(const WCHAR* pszKernelName);
  ~ScopedKernelObjectName();
  ScopedKernelObjectName(const ScopedKernelObjectName&) = delete;
  ScopedKernelObjectName& operator=(const ScopedKernelObjectName&) = delete;

 private:
  std::string storage_;
};

}  // namespace testsupport
