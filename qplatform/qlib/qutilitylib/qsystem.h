// CQSystem: names and security for kernel objects that several processes share across every
// session of the machine. Its user is the mutex lock (qlock.h), which names the file log's mutex
// after the log file's path. Stateless: static operations only, callable from any thread.
#pragma once

#include "qcompat/base/base.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qwstring.h"

// What a descriptor built by MakeKernelObjectSecurity points at: the world SID and the one-entry
// DACL. Fixed storage, so building it allocates nothing; it must stay alive, and in place, for as
// long as the descriptor is used.
struct CQKernelObjectDacl {
  alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) BYTE acl[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
};

class CQSystem {
 public:
  // Replaces strName by a name of the kernel's global namespace: "Global\" followed by the name
  // with every letter and digit upper-cased (only a to z change) and every other character made
  // "_", cut to its last 253 characters so that the result fits in MAX_PATH. Its only backslash
  // is the prefix's. Raises only out of memory (propagating guard).
  static void MakeKernelObjectName(CQWString& strName);

  // Fills attributes and descriptor so that an object created with them grants the Everyone
  // group SYNCHRONIZE and MUTEX_MODIFY_STATE and nothing more; dacl receives what the descriptor
  // refers to. When the descriptor cannot be built the attributes carry none and the object gets
  // the creating process's default security. Raises nothing.
  static void MakeKernelObjectSecurity(SECURITY_ATTRIBUTES& attributes, SECURITY_DESCRIPTOR& descriptor,
                                       CQKernelObjectDacl& dacl) noexcept;
};

// The attributes with everything they refer to, for the length of one creation:
//   CQKernelObjectSecurity security;
//   CreateMutexExW(&security.attributes, ...);
// Neither copied nor moved, since the attributes point into the object itself.
struct CQKernelObjectSecurity {
  CQKernelObjectSecurity() noexcept { CQSystem::MakeKernelObjectSecurity(attributes, descriptor, dacl); }
  CQKernelObjectSecurity(const CQKernelObjectSecurity&) = delete;
  CQKernelObjectSecurity& operator=(const CQKernelObjectSecurity&) = delete;

  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  CQKernelObjectDacl dacl;
};
