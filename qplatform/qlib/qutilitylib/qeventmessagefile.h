// The event log's message file on disk: makes a file hold exactly the bytes of an image, for
// CQEventLog (qeventlog.h), which keeps QEventMessages.dll in the temporary directory.
//
// A file found there is data anyone may have put there, so its name proves nothing: it is kept
// only when it holds the image byte for byte and belongs to this account (another account's copy
// could be rewritten by its owner later), and replaced otherwise. The image is written to a
// temporary file beside it, created anew (an existing name is never followed), which then takes
// its place in one rename: a process reading the file, or writing it at the same time, never
// sees part of one. Whatever fails leaves no wrong file behind: the temporary file is removed,
// and so is a file that differs from the image.
//
// Contract: stateless, any thread, any number of processes at once. Failures raise CQException
// (source file qplatform\qlib\qutilitylib\qeventmessagefile).
#pragma once

#include <functional>

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qfile.h"
#include "qlib/qutilitylib/qwstring.h"

// Writes the bytes to the open file and answers the count written; CQFile::WriteBytes unless a
// caller has another way of writing.
using QWriteFileBytes = std::function<int(CQFile& file, const void* pBytes, int cbBytes)>;

// Whether the file exists and holds exactly these bytes. Never raises: a file that cannot be
// read holds nothing.
bool QFileHoldsBytes(const CQWString& strPath, const BYTE* pBytes, DWORD cbBytes) noexcept;

// Leaves the file holding exactly these bytes, as described above. A write that puts fewer bytes
// than given raises ERROR_WRITE_FAULT ("File", "Written").
void QEnsureFileBytes(const CQWString& strPath, const BYTE* pBytes, DWORD cbBytes,
                      const QWriteFileBytes& writeBytes = nullptr);
