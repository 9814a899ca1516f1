// The calling process's id without a system call on every use. Not exported.
//
// Connections and descriptors that a child made by fork() inherits belong to the parent, so their
// holders compare the process that made them with this one on every call; asking the kernel each
// time made that comparison cost a system call per registry and event log call.
#pragma once

#include <sys/types.h>

namespace qcompat {

// getpid(), read once per process and again in a child made by fork(). Any thread.
pid_t CurrentProcessId();

}  // namespace qcompat
