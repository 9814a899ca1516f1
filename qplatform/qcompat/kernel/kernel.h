// The platform's kernel: handles, waits, events, critical sections, mutexes (unnamed and named
// ones), the little of security descriptors and access tokens that named objects and file owners
// need, threads, time, environment, modules and thread locale.
#pragma once

#include "qcompat/base/base.h"
#include "qcompat/kernel/environment.h"
#include "qcompat/kernel/library.h"
#include "qcompat/kernel/security.h"
#include "qcompat/kernel/synch.h"
#include "qcompat/kernel/sysinfo.h"
#include "qcompat/kernel/threads.h"
#include "qcompat/kernel/waits.h"
