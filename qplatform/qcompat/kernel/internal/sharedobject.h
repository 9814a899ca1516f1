// Named kernel objects in POSIX shared memory. Not exported.
//
// Each name (objectname.h) is one shared-memory object holding a SharedObject: a kind tag, the
// full name, the creator's security, and the state of a mutex or an event (a word that processes
// wait on with a futex).
//
// Who may write the memory. The file's mode, which only its owner can change, says whether other
// accounts may open the object (security that grants them anything: mode 0666) or not (0600); so
// every opener agrees on it, whatever the memory says. Memory that another account may write
// cannot hold anything whose forgery would hurt, so a mutex open to others keeps its exclusion in
// a lock on the file instead (namedmutex.h); a private object is used only by its owner: root is
// not let into another account's private object, whose memory that account could rewrite under
// it. An object under an account's own (Local) name that belongs to neither the account nor root
// was planted there and is refused. Both refusals are ERROR_ACCESS_DENIED: a squatter can keep a
// name from its owner, never take it over. Not guarded against: the account that made an object
// open to others may unlink its name (no other account may: /dev/shm lets only an entry's owner
// remove it), so that later openers find a new object apart from the earlier ones; and any account
// that may write such an object may shrink its file, which faults a process touching the mapping
// (a mutex open to others touches it only while it is being opened, an event whenever it is used).
//
// Creation is race-free between processes: the one whose shm_open(O_CREAT | O_EXCL) succeeds
// builds the object and then publishes `ready` with release semantics; everybody else opens it,
// waits (for at most a second) until it has its size and is ready, and refuses what is not one
// of ours (another size, another stamp, another kind or name) with ERROR_INVALID_HANDLE.
//
// Lifetime: the object lives in shared memory until it is unlinked, and qcompat never unlinks
// one. The platform's object lives while handles exist, but no count of handles across processes
// survives a process killed mid-way, and unlinking a name that another process still uses (or is
// about to open) would split it into two objects and let two owners in at once. An unused object
// costs one small file in /dev/shm; tools and tests remove names they know to be unused
// (QCompatGetKernelObjectStorageName gives the name).
//
// Within a process each object is mapped once and stays mapped for the life of the process: a
// robust mutex must stay mapped, at one address, for as long as any thread may hold it, since the
// thread's robust list (walked by the C library and the kernel when the thread ends) points into
// it. Mappings are found again by the file's identity, so a name that was unlinked and created
// anew is mapped anew.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "qcompat/base/types.h"
#include "qcompat/fs/internal/uniquefd.h"
#include "qcompat/kernel/internal/objectname.h"
#include "qcompat/kernel/internal/objectsecurity.h"

namespace qcompat {

enum class SharedKind : std::uint32_t { Mutex = 1, Event = 2 };

struct SharedObject {
  std::atomic<std::uint32_t> ready;  // kSharedReadyStamp once built; 0 while being built
  std::uint32_t kind;                // SharedKind
  std::uint32_t creator_uid;
  std::uint32_t dacl_state;          // DaclState
  std::uint32_t world_access;
  std::uint32_t name_length;
  char16_t name[MAX_PATH + 1];
  // A private mutex.
  pthread_mutex_t mutex;
  // A mutex open to others: 1 while an owner holds it, read and written through the file, never
  // through the mapping (namedmutex.h).
  std::uint32_t held;
  // An event.
  std::atomic<std::uint32_t> signalled;
  std::uint32_t manual_reset;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "shared between processes");
static_assert(std::is_standard_layout_v<SharedObject>, "fields are read at their offsets in the file");

// "QKO" and the layout's version: a stamp of another version is refused as foreign.
constexpr std::uint32_t kSharedReadyStamp = 0x514B4F02;

struct SharedOpen {
  SharedObject* object = nullptr;
  DWORD granted_access = 0;
  bool existed = false;
  // The object's file: an open descriptor of it (O_RDWR), and its identity.
  UniqueFd file;
  dev_t device = 0;
  ino_t inode = 0;
  bool open_to_others = false;  // its mode lets other accounts open and write it
};

// Whether a shared-memory file's mode lets other accounts open it.
inline bool IsOpenToOthers(mode_t mode) { return (mode & 0066) != 0; }

// Opens the object of `name`, or (with `create`) creates it when missing: `security` says who may
// open it later, `initialise` builds the kind's state before it is published (a result other than
// ERROR_SUCCESS abandons the creation; the file fields of `out` are set by then).
// `desired_access` is what the handle asks for; the creator gets it, an opener only what the
// object's security allows (else ERROR_ACCESS_DENIED). Without `create`, a missing name is
// ERROR_FILE_NOT_FOUND.
DWORD OpenSharedObject(const KernelObjectName& name, SharedKind kind, bool create, const ObjectSecurity& security,
                       const std::function<DWORD(SharedObject&, const SharedOpen&)>& initialise,
                       DWORD desired_access, const GENERIC_MAPPING& mapping, SharedOpen& out);

}  // namespace qcompat
