// The other process of the named-mutex tests. Commands (argv[1]):
//   hold NAME           take the mutex, print "acquired <wait result>", then release it when a
//                       line "release" arrives on standard input (print "released <BOOL>"), or
//                       end without releasing it when standard input closes
//   count NAME FILE N   N times: take the mutex, add one to the number in FILE, release it
//   probe NAME          create or open the mutex and print "<last error>", without waiting
// Options after the command's arguments:
//   --shared            the mutex is created open to every account (a null DACL)
//   --keeper            (hold) once the mutex is taken, fork a child that keeps everything it
//                       inherited and sleeps, and print "keeper <pid>"
// Every wait is bounded, and an alarm ends the process should the test that started it vanish.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "qcompat/kernel/kernel.h"

namespace {

std::u16string Widen(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

int Hold(HANDLE mutex, void (*afterAcquiring)()) {
  std::cout << "acquired " << WaitForSingleObject(mutex, 10000) << std::endl;
  if (afterAcquiring) afterAcquiring();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "release") {
      std::cout << "released " << ReleaseMutex(mutex) << std::endl;
    }
  }
  return 0;  // standard input closed: end, holding the mutex if it was not released
}

bool AddOne(const char* file) {
  int fd = ::open(file, O_RDWR);
  if (fd < 0) return false;
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  const long value = n > 0 ? std::strtol(text, nullptr, 10) : 0;
  const std::string next = std::to_string(value + 1);
  const bool ok = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, next.data(), next.size(), 0) == static_cast<ssize_t>(next.size());
  ::close(fd);
  return ok;
}

int Count(HANDLE mutex, const char* file, int times) {
  for (int i = 0; i < times; ++i) {
    const DWORD result = WaitForSingleObject(mutex, 10000);
    if (result != WAIT_OBJECT_0) {
      std::cerr << "wait answered " << result << "\n";
      return 2;
    }
    const bool ok = AddOne(file);
    ReleaseMutex(mutex);
    if (!ok) return 3;
  }
  return 0;
}

// A null DACL: every account may open the mutex and do anything with it.
class OpenToEveryone {
 public:
  OpenToEveryone() {
    InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor_, TRUE, nullptr, FALSE);
  }
  LPSECURITY_ATTRIBUTES get() { return &attributes_; }

 private:
  SECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
};

void StartKeeper() {
  const pid_t keeper = ::fork();
  if (keeper == 0) {
    ::alarm(20);  // alarms are not inherited
    for (;;) ::pause();
  }
  std::cout << "keeper " << keeper << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  ::alarm(30);
  std::vector<std::string> args(argv + 1, argv + argc);
  bool shared = false, keeper = false;
  while (!args.empty() && (args.back() == "--shared" || args.back() == "--keeper")) {
    (args.back() == "--shared" ? shared : keeper) = true;
    args.pop_back();
  }
  if (args.size() < 2) return 64;
  const std::string command = args[0];
  const std::u16string name = Widen(args[1].c_str());
  OpenToEveryone everyone;
  HANDLE mutex = CreateMutexW(shared ? everyone.get() : nullptr, FALSE, name.c_str());
  const DWORD error = GetLastError();
  if (command == "probe") {
    std::cout << (mutex ? error : 0xFFFFFFFFu) << std::endl;
    return 0;
  }
  if (!mutex) {
    std::cerr << "CreateMutexW failed: " << error << "\n";
    return 1;
  }
  if (command == "hold") return Hold(mutex, keeper ? StartKeeper : nullptr);
  if (command == "count" && args.size() == 4) return Count(mutex, args[2].c_str(), std::atoi(args[3].c_str()));
  return 64;
}
