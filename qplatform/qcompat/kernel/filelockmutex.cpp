#include "qcompat/kernel/internal/filelockmutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "qcompat/base/internal/lasterror.h"
#include "qcompat/kernel/kernel.h"

namespace qcompat {
namespace {

// The platform's limit of recursive acquisitions.
constexpr unsigned kMaxRecursion = 0x7FFFFFFF;
// How a timed wait polls the lock: from the first step, doubling up to the last.
constexpr auto kFirstPoll = std::chrono::microseconds(50);
constexpr auto kLastPoll = std::chrono::milliseconds(4);

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

struct IdentityHash {
  size_t operator()(const Identity& id) const { return std::hash<ino_t>()(id.inode) ^ (id.device << 1); }
};

// The kernel's lock orders the owners, but neither the language's memory model nor thread
// checkers see it: each owner's release stores here (release) before it unlocks, and the next
// owner in this process loads (acquire) after it locks, so what one wrote is visible to the next.
std::atomic<unsigned> g_handoff{0};

// Every description of this process's threads, held or kept for the next hold. A child made by
// fork() shares them and would keep the locks alive after their owners died, or take a lock on a
// description its parent locks too, so it closes them at once (the child owns nothing). Guarded
// by `lock`, which fork() takes first.
struct HeldDescriptors {
  std::mutex lock;
  std::unordered_set<int> fds;
};

HeldDescriptors& Held() {
  static HeldDescriptors* held = new HeldDescriptors;  // never destroyed: threads end during exit
  return *held;
}

void ForgetHoldsInChild();

void Register(int fd) {
  static const bool atfork = [] {
    ::pthread_atfork([] { Held().lock.lock(); }, [] { Held().lock.unlock(); }, ForgetHoldsInChild);
    return true;
  }();
  (void)atfork;
  std::lock_guard<std::mutex> hold(Held().lock);
  Held().fds.insert(fd);
}

void Unregister(int fd) {
  std::lock_guard<std::mutex> hold(Held().lock);
  Held().fds.erase(fd);
}

int LockByte(int fd, short type, int command) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return ::fcntl(fd, command, &range);
}

// A description of a mutex's file that belongs to one thread of this process, registered so that
// a child made by fork() closes it.
class Description {
 public:
  Description() = default;
  explicit Description(UniqueFd fd) : fd_(std::move(fd)) {
    if (fd_) Register(fd_.get());
  }
  Description(Description&& other) noexcept : fd_(std::move(other.fd_)) {}
  Description& operator=(Description&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::move(other.fd_);
    }
    return *this;
  }
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;
  ~Description() { Close(); }

  int get() const { return fd_.get(); }
  explicit operator bool() const { return static_cast<bool>(fd_); }
  // In a child made by fork(), whose copy of the descriptor is closed already.
  void Forget() { fd_.release(); }

 private:
  void Close() {
    if (!fd_) return;
    Unregister(fd_.get());
    fd_.reset();
  }

  UniqueFd fd_;
};

// Gives the lock back, telling the next owner of this process what this one wrote.
void Unlock(const Description& description) {
  g_handoff.fetch_add(1, std::memory_order_release);
  LockByte(description.get(), F_UNLCK, F_OFD_SETLK);
}

// A hold of the calling thread: its own description of the object's file, which carries the lock,
// and its recursion count. Ending it (the thread's end) gives the lock back.
class Hold {
 public:
  explicit Hold(Description description) : description_(std::move(description)) {}
  ~Hold() {
    if (description_) Unlock(description_);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  int fd() const { return description_.get(); }
  // Gives the lock back and the description to the caller, for the thread's next hold.
  Description Release() {
    Unlock(description_);
    return std::move(description_);
  }
  void Forget() { description_.Forget(); }

  unsigned count = 1;

 private:
  Description description_;
};

// The mutexes this thread holds, by file; what is left when the thread ends is abandoned.
thread_local std::unordered_map<Identity, Hold, IdentityHash> t_holds;

// The description of the thread's last released hold, kept for its next outermost wait on the
// same mutex: making a description (an open of the descriptor's /proc entry) cost more than the
// lock itself. One a thread, closed as the thread ends.
struct IdleDescription {
  Identity id{};
  Description description;
};
thread_local IdleDescription t_idle;

void ForgetHoldsInChild() {
  HeldDescriptors& held = Held();
  for (int fd : held.fds) ::close(fd);
  held.fds.clear();
  for (auto& entry : t_holds) entry.second.Forget();
  t_holds.clear();
  t_idle.description.Forget();
  held.lock.unlock();
}

// 0, ETIMEDOUT, or the errno of a failure.
int LockWithin(int fd, DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    while (LockByte(fd, F_WRLCK, F_OFD_SETLKW) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::chrono::steady_clock::duration step = kFirstPoll;
  for (;;) {
    if (LockByte(fd, F_WRLCK, F_OFD_SETLK) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return errno;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return ETIMEDOUT;
    std::this_thread::sleep_for(std::min(step, deadline - now));
    step = std::min<std::chrono::steady_clock::duration>(step * 2, kLastPoll);
  }
}

// Read and written through the file: memory that others may shrink under a mapping would fault.
constexpr off_t kHeldOffset = offsetof(SharedObject, held);

bool WasHeld(int fd) {
  std::uint32_t held = 0;
  return ::pread(fd, &held, sizeof held, kHeldOffset) == static_cast<ssize_t>(sizeof held) && held != 0;
}

void MarkHeld(int fd, std::uint32_t held) {
  // A mark that cannot be written only makes the next owner think the mutex was abandoned.
  [[maybe_unused]] const ssize_t n = ::pwrite(fd, &held, sizeof held, kHeldOffset);
}

// The outermost acquisition: a description of the thread's own, locked.
DWORD Acquire(int file, const Identity& id, DWORD milliseconds) {
  Description description;
  if (t_idle.description && t_idle.id == id) {
    description = std::move(t_idle.description);
  } else {
    // Opening the descriptor's /proc entry makes a new description of the same file.
    description = Description(UniqueFd(::open(("/proc/self/fd/" + std::to_string(file)).c_str(), O_RDWR | O_CLOEXEC)));
    if (!description) {
      SetLastError(Win32ErrorFromErrno(errno));
      return WAIT_FAILED;
    }
  }
  const int rc = LockWithin(description.get(), milliseconds);
  if (rc != 0) {
    t_idle = IdleDescription{id, std::move(description)};  // unlocked: the next wait may use it
    if (rc == ETIMEDOUT) return WAIT_TIMEOUT;
    SetLastError(Win32ErrorFromErrno(rc));
    return WAIT_FAILED;
  }
  g_handoff.load(std::memory_order_acquire);
  // Whatever the last owner guarded may be half-done when it ended holding the mutex; the platform
  // leaves that to the new owner too, and tells it so.
  const bool abandoned = WasHeld(description.get());
  if (!abandoned) MarkHeld(description.get(), 1);
  t_holds.try_emplace(id, std::move(description));
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

class FileLockMutex final : public MutexObject {
 public:
  FileLockMutex(UniqueFd file, Identity id, DWORD access) : file_(std::move(file)), id_(id), access_(access) {}

  DWORD Wait(DWORD dwMilliseconds) override {
    if (!(access_ & SYNCHRONIZE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
    if (auto held = t_holds.find(id_); held != t_holds.end()) {
      if (held->second.count == kMaxRecursion) {
        SetLastError(ERROR_MUTANT_LIMIT_EXCEEDED);
        return WAIT_FAILED;
      }
      ++held->second.count;
      return WAIT_OBJECT_0;
    }
    return Acquire(file_.get(), id_, dwMilliseconds);
  }

  BOOL Release() override {
    if (!(access_ & MUTEX_MODIFY_STATE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto held = t_holds.find(id_);
    if (held == t_holds.end()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--held->second.count == 0) {
      MarkHeld(held->second.fd(), 0);
      Description released = held->second.Release();
      t_holds.erase(held);
      t_idle = IdleDescription{id_, std::move(released)};
    }
    return TRUE;
  }

 private:
  // Constant after construction.
  const UniqueFd file_;  // the handle's own descriptor of the object's file
  const Identity id_;
  const DWORD access_;
};

}  // namespace

std::shared_ptr<MutexObject> MakeFileLockMutex(SharedOpen& opened) {
  const Identity id{opened.device, opened.inode};
  return std::make_shared<FileLockMutex>(std::move(opened.file), id, opened.granted_access);
}

DWORD TakeFileLockMutex(const SharedOpen& created) {
  // Only another account can have touched the new file yet: whatever it marked, the lock is ours.
  const DWORD result = Acquire(created.file.get(), Identity{created.device, created.inode}, 0);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return ERROR_SUCCESS;
  return result == WAIT_TIMEOUT ? ERROR_ACCESS_DENIED : GetLastError();
}

}  // namespace qcompat
