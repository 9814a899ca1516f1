#include "qcompat/base/internal/processid.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace qcompat {
namespace {

// 0 until read; a child made by fork() starts over, since it has an id of its own. Relaxed: every
// thread that reads it would store the same value.
constinit std::atomic<pid_t> g_pid{0};

void ForgetProcessIdInChild() { g_pid.store(0, std::memory_order_relaxed); }

}  // namespace

pid_t CurrentProcessId() {
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const bool registered = (::pthread_atfork(nullptr, nullptr, ForgetProcessIdInChild), true);
    (void)registered;
    pid = ::getpid();
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

}  // namespace qcompat
