#include "qcompat/fs/internal/sharing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/processid.h"
#include "qcompat/fs/internal/pathmap.h"

namespace qcompat {
namespace {

constexpr off_t kSlotBase = off_t(1) << 62;
constexpr off_t kSlotSize = off_t(1) << 48;
// Slots 0..2 say "has read/write/delete", 3..5 "denies read/write/delete", in the order of the
// kShareAccess bits.
constexpr int kHasSlot = 0;
constexpr int kDeniesSlot = 3;
constexpr unsigned kAccessBits[3] = {kShareAccessRead, kShareAccessWrite, kShareAccessDelete};

// The gate is held for a few system calls only; waiting this long means a stopped or hostile
// holder, and the open is then refused rather than hung.
constexpr auto kGateTimeout = std::chrono::seconds(5);

off_t SlotStart(int slot) { return kSlotBase + slot * kSlotSize; }

// File systems that do not offer the locks: sharing is then not enforced on them.
bool IsUnsupported(int err) { return err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

// ERROR_SUCCESS with held set, ERROR_SUCCESS without it where flock() is not available, or the
// error that refuses the open.
DWORD EnterGate(int fd, bool& held) {
  held = false;
  const auto deadline = std::chrono::steady_clock::now() + kGateTimeout;
  auto delay = std::chrono::microseconds(50);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      held = true;
      return ERROR_SUCCESS;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) return IsUnsupported(err) ? ERROR_SUCCESS : Win32ErrorFromErrno(err);
    if (std::chrono::steady_clock::now() >= deadline) return ERROR_SHARING_VIOLATION;
    std::this_thread::sleep_for(delay);
    delay = std::min(delay * 2, std::chrono::microseconds(2000));
  }
}

// Releases the gate when it was taken.
class GateHolder {
 public:
  explicit GateHolder(int fd) : fd_(fd) { error_ = EnterGate(fd, held_); }
  ~GateHolder() {
    if (held_) ::flock(fd_, LOCK_UN);
  }
  GateHolder(const GateHolder&) = delete;
  GateHolder& operator=(const GateHolder&) = delete;
  DWORD error() const { return error_; }

 private:
  int fd_;
  bool held_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

// 1 when a description other than fd's holds a byte of the slots first to last, 0 when none
// does, -1 with errno.
int OthersHold(int fd, int first, int last) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = SlotStart(first);
  fl.l_len = (last - first + 1) * kSlotSize;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type != F_UNLCK ? 1 : 0;
}

int OthersHold(int fd, int slot) { return OthersHold(fd, slot, slot); }

// The byte within each slot that a new handle locks. Handles of other processes differ in the
// process id; a clash (a reused id, another pid namespace) is met by trying the next one.
off_t NextHolderOffset() {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t id = (static_cast<std::uint64_t>(CurrentProcessId()) << 24) |
                           (counter.fetch_add(1, std::memory_order_relaxed) & 0xFFFFFF);
  return static_cast<off_t>(id % static_cast<std::uint64_t>(kSlotSize));
}

bool SetByte(int fd, short type, off_t start) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

DWORD TakeClaims(int fd, int accessMode, unsigned access, unsigned share) {
  int slots[6];
  int count = 0;
  for (int bit = 0; bit < 3; ++bit) {
    if (access & kAccessBits[bit]) slots[count++] = kHasSlot + bit;
    if (!(share & kAccessBits[bit])) slots[count++] = kDeniesSlot + bit;
  }
  const short type = (accessMode & O_ACCMODE) == O_WRONLY ? F_WRLCK : F_RDLCK;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const off_t own = NextHolderOffset();
    int taken = 0;
    int err = 0;
    for (; taken < count; ++taken) {
      if (!SetByte(fd, type, SlotStart(slots[taken]) + own)) {
        err = errno;
        break;
      }
    }
    if (taken == count) return ERROR_SUCCESS;
    while (taken > 0) SetByte(fd, F_UNLCK, SlotStart(slots[--taken]) + own);
    if (err != EAGAIN && err != EACCES) return IsUnsupported(err) ? ERROR_SUCCESS : Win32ErrorFromErrno(err);
  }
  return ERROR_SHARING_VIOLATION;
}

}  // namespace

DWORD ClaimShareAccess(int fd, int accessMode, unsigned access, DWORD dwShareMode) {
  access &= kShareAccessRead | kShareAccessWrite | kShareAccessDelete;
  if (!access) return ERROR_SUCCESS;
  GateHolder gate(fd);
  if (gate.error() != ERROR_SUCCESS) return gate.error();
  // The platform's rule: what this handle does must be shared by every other handle, and what
  // every other handle does must be shared by this one.
  bool check[6] = {};
  for (int bit = 0; bit < 3; ++bit) {
    if (access & kAccessBits[bit]) check[kDeniesSlot + bit] = true;
    if (!(dwShareMode & kAccessBits[bit])) check[kHasSlot + bit] = true;
  }
  // Any other holder in a slot to check refuses the open, so each run of neighbouring slots to
  // check is asked about at once.
  for (int first = 0; first < 6; ++first) {
    if (!check[first]) continue;
    int last = first;
    while (last + 1 < 6 && check[last + 1]) ++last;
    const int held = OthersHold(fd, first, last);
    if (held < 0) return IsUnsupported(errno) ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
    if (held) return ERROR_SHARING_VIOLATION;
    first = last;
  }
  return TakeClaims(fd, accessMode, access, dwShareMode);
}

DeleteAccess::~DeleteAccess() = default;  // closing the descriptor leaves the gate

DWORD DeleteAccess::Acquire(const std::string& path) {
  const int base = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  fd_.reset(::open(path.c_str(), O_RDONLY | base));
  if (!fd_ && (errno == EACCES || errno == EPERM)) fd_.reset(::open(path.c_str(), O_WRONLY | base));
  if (!fd_) return (errno == EACCES || errno == EPERM) ? ERROR_SUCCESS : ErrorForPath(errno, path);
  bool held = false;
  const DWORD error = EnterGate(fd_.get(), held);
  if (error != ERROR_SUCCESS) return error;
  const int others = OthersHold(fd_.get(), kDeniesSlot + 2);
  if (others < 0) return IsUnsupported(errno) ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
  return others ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}

}  // namespace qcompat
