// The platform's sharing modes between file handles of every process. Not exported.
//
// Design. Each handle has its own open file description, and describes itself with
// open-file-description locks (F_OFD_SETLK) on byte ranges far beyond any real data (from 2^62):
// six slots, "has read", "has write", "has delete", "denies read", "denies write", "denies
// delete", each a range of 2^48 bytes. A handle locks one byte of each slot that applies to it, at
// an offset of its own (process id and a counter), so that holders never conflict with each other
// whatever lock type their descriptor allows (read locks need a readable descriptor, write locks a
// writable one). Whether any other handle holds a slot is asked with F_OFD_GETLK over the whole
// slot, which reports locks of other descriptions only, in this process or another. Checking and
// taking happen under a gate, an exclusive flock() on the file (independent of the byte-range
// locks on Linux, and allowed on any descriptor), so two openers never both pass the check. The
// system drops a handle's locks when its descriptor closes, also when its process dies.
//
// Limits: only regular files are shared-checked, and not on file systems without these locks
// (opens succeed there); on NFS, where flock() becomes a whole-file byte-range lock, the gate
// would meet the slots of other handles and opens would wait for it until ERROR_SHARING_VIOLATION;
// a descriptor passed to a forked child keeps the handle's claims in the child; a check and the
// rename or unlink after it name the file by path, so a file swapped in between by another
// process is not checked; a file made by CREATE_NEW or the *_ALWAYS dispositions exists for a
// moment before its handle's claims; programs that do not use these locks are not kept out.
#pragma once

#include <string>

#include "qcompat/base/types.h"
#include "qcompat/fs/internal/uniquefd.h"

namespace qcompat {

// What a handle does with the data of its file, and what it lets others do: the bits of
// FILE_SHARE_READ, FILE_SHARE_WRITE and FILE_SHARE_DELETE.
enum : unsigned { kShareAccessRead = 1, kShareAccessWrite = 2, kShareAccessDelete = 4 };

// Claims access (kShareAccess* bits) for the handle whose descriptor is fd, opened with the access
// mode accessMode (O_RDONLY, O_WRONLY or O_RDWR), against every other handle of the file:
// ERROR_SUCCESS, ERROR_SHARING_VIOLATION, or the system's error. The claims last as long as fd's
// open file description. A handle without data access claims nothing.
DWORD ClaimShareAccess(int fd, int accessMode, unsigned access, DWORD dwShareMode);

// Holds the right to delete or rename a file, as a handle opened with DELETE access and sharing
// everything would: Acquire fails with ERROR_SHARING_VIOLATION while another handle does not share
// FILE_SHARE_DELETE, and while the object lives no handle can be opened on the file (the gate is
// held), so the unlink or rename that follows is not raced by a new opener.
class DeleteAccess {
 public:
  DeleteAccess() = default;
  DeleteAccess(const DeleteAccess&) = delete;
  DeleteAccess& operator=(const DeleteAccess&) = delete;
  ~DeleteAccess();
  // path names a regular file (not followed if it is a symbolic link). A file that this process
  // may neither read nor write cannot be checked and counts as shared.
  DWORD Acquire(const std::string& path);

 private:
  UniqueFd fd_;  // its flock() is the gate; closing it leaves the gate
};

}  // namespace qcompat
