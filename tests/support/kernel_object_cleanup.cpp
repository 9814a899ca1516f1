#include "support/kernel_object_cleanup.h"

#include <sys/mman.h>

#include "qcompat/kernel/kernel.h"

namespace testsupport {

ScopedKernelObjectName::ScopedKernelObjectName(const WCHAR* pszKernelName) {
  char buffer[512];
  const DWORD n = QCompatGetKernelObjectStorageName(pszKernelName, buffer, sizeof buffer);
  if (n > 0 && n < sizeof buffer) storage_.assign(buffer, n);
}

ScopedKernelObjectName::~ScopedKernelObjectName() {
  if (!storage_.empty()) ::shm_unlink(storage_.c_str());
}

}  // namespace testsupport
