// What a module file must be before the dynamic loader maps it: a regular, readable file holding
// a shared object (ET_DYN) of this process's ELF class, byte order and machine, whose program
// headers and the segments they describe lie inside the file. The loader trusts all of that: it
// blocks opening a FIFO (while LoadLibrary holds its lock), and a truncated copy of a module
// raises SIGBUS when a segment past the end of the file is touched. Not exported.
#pragma once

#include <sys/types.h>

#include <compare>
#include <string>

#include "qcompat/base/types.h"
#include "qcompat/fs/internal/uniquefd.h"

namespace qcompat {

// A file by identity, whatever name it was reached by.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// Opens `file` without blocking (a FIFO answers at once) and checks it. On success `fd` is its
// descriptor (close-on-exec), `id` its identity, and the file passed while this descriptor was
// checked. Errors: ERROR_MOD_NOT_FOUND (no such file), ERROR_ACCESS_DENIED (unreadable, or a
// directory), ERROR_BAD_EXE_FORMAT (anything that is not a module for this machine), or the
// error of the open.
DWORD OpenModuleImage(const std::string& file, UniqueFd& fd, FileId& id);

}  // namespace qcompat
