// Named mutexes that other accounts may open (sharedobject.h says which). Not exported.
//
// Their shared memory is writable by those accounts, so it holds nothing that decides who owns
// the mutex. Exclusion is an open-file-description lock (F_OFD_SETLK) on the object's file, which
// the kernel keeps for the description that took it and drops when that is closed, also when its
// process dies; another account can take the lock and so hold the mutex, never break it. Each
// owning thread takes it on a description of its own, so threads of one process exclude each
// other through the kernel too, and counts its recursion in its own memory. Abandonment is
// recorded beside the lock: the owner sets SharedObject::held (through the file) while it holds
// the mutex and clears it on release, so the next owner that finds it set was left the mutex by an
// owner that ended holding it, and is told WAIT_ABANDONED. That mark is in the memory others may
// write, so they can forge or erase it, never change who owns the mutex. Waits with a time-out
// poll the lock.
//
// Not the fast form: every outermost wait and release makes a few system calls. Private mutexes,
// which every mutex is unless its security grants other accounts something, keep a robust pthread
// mutex in their memory (namedmutex.cpp).
#pragma once

#include <memory>

#include "qcompat/kernel/internal/sharedobject.h"
#include "qcompat/kernel/internal/syncobjects.h"

namespace qcompat {

// The handle object of a mutex open to others; takes over `opened.file`.
std::shared_ptr<MutexObject> MakeFileLockMutex(SharedOpen& opened);

// The creator's initial ownership, taken before the object is published: ERROR_SUCCESS, or
// ERROR_ACCESS_DENIED when another account took the lock on the new file first.
DWORD TakeFileLockMutex(const SharedOpen& created);

}  // namespace qcompat
