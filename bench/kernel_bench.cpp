// Kernel objects: a private named mutex waited for and released, beside a robust, recursive,
// process-shared pthread mutex (what it is made of); a named mutex that grants other accounts
// (the form QLib's CQMutexLock makes), through the platform's calls and through CQMutexLock,
// beside an open-file-description lock and unlock of a byte (what its exclusion is); a named mutex
// opened and closed, beside opening and mapping its shared memory; a hand-off between two threads
// through auto-reset events, beside the same through condition variables; and a critical
// section, beside a recursive pthread mutex.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchreport.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qlock.h"
#include "qlib/qutilitylib/qsystem.h"

namespace {

// Object names of this run, so that runs side by side do not meet; removed at exit.
CQWString NameOf(LPCWSTR stem) {
  const std::string pid = std::to_string(::getpid());
  return CQWString(stem) + CQWString(pid.begin(), pid.end());
}

std::vector<std::string>& Created() {
  static std::vector<std::string> names;
  return names;
}

void RemoveAtExit(const CQWString& kernelName) {
  char storage[512];
  const DWORD n = QCompatGetKernelObjectStorageName(kernelName.c_str(), storage, sizeof storage);
  if (n > 0 && n < sizeof storage) Created().emplace_back(storage, n);
}

class PthreadMutex {
 public:
  PthreadMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~PthreadMutex() { pthread_mutex_destroy(&mutex_); }
  PthreadMutex(const PthreadMutex&) = delete;
  PthreadMutex& operator=(const PthreadMutex&) = delete;
  pthread_mutex_t* get() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

void RobustMutex(benchmark::State& state) {
  PthreadMutex mutex;
  for (auto _ : state) {
    pthread_mutex_lock(mutex.get());
    pthread_mutex_unlock(mutex.get());
  }
}

void NamedMutexWaitRelease(benchmark::State& state) {
  const CQWString name = NameOf(_T("Local\\kevent-bench-mutex-"));
  RemoveAtExit(name);
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  for (auto _ : state) {
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
}

// The shared form's exclusion alone: a lock of the same kind, uncontended, on a file of its own.
void OfdLockPair(benchmark::State& state) {
  char path[] = "/tmp/kevent-bench-ofd-XXXXXX";
  const int fd = ::mkstemp(path);
  ::unlink(path);
  struct flock range {};
  range.l_whence = SEEK_SET;
  range.l_len = 1;
  for (auto _ : state) {
    range.l_type = F_WRLCK;
    ::fcntl(fd, F_OFD_SETLKW, &range);
    range.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &range);
  }
  ::close(fd);
}

// A null DACL grants every account everything: the form whose exclusion is a file lock.
void SharedMutexWaitRelease(benchmark::State& state) {
  const CQWString name = NameOf(_T("Local\\kevent-bench-shared-"));
  RemoveAtExit(name);
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  const HANDLE mutex = CreateMutexW(&attributes, FALSE, name.c_str());
  for (auto _ : state) {
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
}

// CQMutexLock names a mutex that every account may wait for and release.
void QLockNamed(benchmark::State& state) {
  CQWString name = NameOf(_T("kevent-bench-qlock-"));
  CQMutexLock lock;
  lock.Init(name.c_str());
  CQSystem::MakeKernelObjectName(name);
  RemoveAtExit(name);
  for (auto _ : state) {
    lock.Lock();
    lock.Unlock();
  }
}

void ShmOpenMap(benchmark::State& state) {
  const std::string name = "/kevent-bench-shm-" + std::to_string(::getpid());
  Created().push_back(name);
  const int made = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ::ftruncate(made, sizeof(pthread_mutex_t));
  ::close(made);
  for (auto _ : state) {
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    void* view = ::mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    benchmark::DoNotOptimize(view);
    ::munmap(view, sizeof(pthread_mutex_t));
    ::close(fd);
  }
}

void NamedMutexOpen(benchmark::State& state) {
  const CQWString name = NameOf(_T("Local\\kevent-bench-open-"));
  RemoveAtExit(name);
  const HANDLE held = CreateMutexW(nullptr, FALSE, name.c_str());
  for (auto _ : state) {
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    benchmark::DoNotOptimize(mutex);
    CloseHandle(mutex);
  }
  CloseHandle(held);
}

// One round trip per iteration: ping to the other thread, pong back.
void ConditionHandOff(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable changed;
  int turn = 0;  // 1: the partner's, 2: ours again, -1: stop
  std::thread partner([&] {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return turn != 0 && turn != 2; });
      if (turn < 0) return;
      turn = 2;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> hold(lock);
    turn = 1;
    changed.notify_all();
    changed.wait(hold, [&] { return turn == 2; });
    turn = 0;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    turn = -1;
  }
  changed.notify_all();
  partner.join();
}

void EventHandOff(benchmark::State& state) {
  const HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  bool stop = false;
  std::thread partner([&] {
    for (;;) {
      WaitForSingleObject(ping, INFINITE);
      if (stop) return;
      SetEvent(pong);
    }
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  stop = true;  // ordered by the event: the partner reads it after its wait
  SetEvent(ping);
  partner.join();
  CloseHandle(ping);
  CloseHandle(pong);
}

void RecursivePthreadMutex(benchmark::State& state) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_t mutex;
  pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  for (auto _ : state) {
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
  }
  pthread_mutex_destroy(&mutex);
}

void CriticalSection(benchmark::State& state) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  for (auto _ : state) {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  }
  DeleteCriticalSection(&section);
}

BENCHMARK(RobustMutex)->Name("NamedMutex/baseline: robust pshared pthread mutex");
BENCHMARK(NamedMutexWaitRelease)->Name("NamedMutex/WaitForSingleObject + ReleaseMutex");
BENCHMARK(OfdLockPair)->Name("SharedMutex/baseline: OFD lock + unlock of a byte");
BENCHMARK(SharedMutexWaitRelease)->Name("SharedMutex/WaitForSingleObject + ReleaseMutex, granting other accounts");
BENCHMARK(QLockNamed)->Name("SharedMutex/CQMutexLock Lock + Unlock");
BENCHMARK(ShmOpenMap)->Name("MutexOpen/baseline: shm_open + mmap + munmap + close");
BENCHMARK(NamedMutexOpen)->Name("MutexOpen/OpenMutexW + CloseHandle");
BENCHMARK(ConditionHandOff)->Name("HandOff/baseline: condition variable round trip")->UseRealTime();
BENCHMARK(EventHandOff)->Name("HandOff/SetEvent and wait, round trip")->UseRealTime();
BENCHMARK(RecursivePthreadMutex)->Name("CriticalSection/baseline: recursive pthread mutex");
BENCHMARK(CriticalSection)->Name("CriticalSection/EnterCriticalSection + LeaveCriticalSection");

}  // namespace

int main(int argc, char** argv) {
  const int rc = benchsupport::RunBenchmarks(argc, argv);
  for (const std::string& name : Created()) ::shm_unlink(name.c_str());
  return rc;
}
