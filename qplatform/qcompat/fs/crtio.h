// The C run-time's low-level file I/O on wide path names: descriptors from _wopen/_wsopen, their
// reads, writes and seeks, the file-name calls (_wchmod, _wunlink, _wrename, _waccess) and the
// errno texts. Descriptors are the system's own; errno is the system's, whose classic values (ENOENT
// 2, EACCES 13, EEXIST 17, ...) are those of the platform's run-time.
#pragma once

#include <cerrno>
#include <cstddef>

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

typedef int errno_t;

// Open flags, with the run-time's values. Every descriptor here is binary: _O_TEXT, _O_WTEXT,
// _O_U8TEXT and _O_U16TEXT are accepted without newline or encoding translation (this system only
// opens binary descriptors). _O_NOINHERIT is implied; _O_SEQUENTIAL, _O_RANDOM and
// _O_SHORT_LIVED are hints; _O_TEMPORARY is not supported here (EINVAL).
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_RANDOM 0x0010
#define _O_SEQUENTIAL 0x0020
#define _O_TEMPORARY 0x0040
#define _O_NOINHERIT 0x0080
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_SHORT_LIVED 0x1000
#define _O_OBTAIN_DIR 0x2000
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000
#define _O_RAW _O_BINARY
#define _O_WTEXT 0x10000
#define _O_U16TEXT 0x20000
#define _O_U8TEXT 0x40000

// Permission of a created file: without _S_IWRITE it is read-only. Reading is always allowed.
#define _S_IEXEC 0x0040
#define _S_IWRITE 0x0080
#define _S_IREAD 0x0100

// Sharing of _wsopen; _wopen shares deny-none (others may read and write, not delete).
#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

QCOMPAT_API int __cdecl _wopen(const WCHAR* filename, int oflag, ...);
QCOMPAT_API int __cdecl _wsopen(const WCHAR* filename, int oflag, int shflag, ...);
QCOMPAT_API errno_t __cdecl _wsopen_s(int* pfh, const WCHAR* filename, int oflag, int shflag, int pmode);
QCOMPAT_API int __cdecl _read(int fd, void* buffer, unsigned int buffer_size);
QCOMPAT_API int __cdecl _write(int fd, const void* buffer, unsigned int count);
QCOMPAT_API int __cdecl _close(int fd);
// _lseek keeps the run-time's 32-bit offsets (EINVAL past 2 GiB); _lseeki64 has 64 bits.
QCOMPAT_API LONG __cdecl _lseek(int fd, LONG offset, int origin);
QCOMPAT_API LONGLONG __cdecl _lseeki64(int fd, LONGLONG offset, int origin);

// pmode: with _S_IWRITE the file becomes writable, without it read-only (as SetFileAttributesW).
QCOMPAT_API int __cdecl _wchmod(const WCHAR* filename, int pmode);
QCOMPAT_API int __cdecl _wunlink(const WCHAR* filename);
// Fails with EACCES when newname exists, as the run-time's rename does.
QCOMPAT_API int __cdecl _wrename(const WCHAR* oldname, const WCHAR* newname);
// mode 0 (existence), 2 (write), 4 (read) or 6; a read-only file fails mode 2 with EACCES.
QCOMPAT_API int __cdecl _waccess(const WCHAR* path, int mode);

// errno and its texts. _wcserror's buffer belongs to the calling thread and lives until its next
// call there; _wcserror_s truncates a text that does not fit.
QCOMPAT_API errno_t __cdecl _get_errno(int* pValue);
QCOMPAT_API errno_t __cdecl _set_errno(int value);
QCOMPAT_API WCHAR* __cdecl _wcserror(int errnum);
QCOMPAT_API errno_t __cdecl _wcserror_s(WCHAR* buffer, size_t sizeInWords, int errnum);
