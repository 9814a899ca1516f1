// The platform's files on Windows: its own headers, with the C run-time's low-level file I/O.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "qcompat/kernel/kernel.h"
