// The SID that stands for an account here: S-1-22-1-<uid>. Not exported.
#pragma once

#include <cstddef>

#include "qcompat/kernel/security.h"

namespace qcompat {

constexpr DWORD kAccountSidLength = offsetof(SID, SubAuthority) + 2 * sizeof(DWORD);

// Writes the account's SID into kAccountSidLength bytes at `sid`.
void WriteAccountSid(unsigned uid, void* sid);

}  // namespace qcompat
