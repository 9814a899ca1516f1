// CQFile: owns one file opened through the C run-time's low-level I/O and writes raw bytes to it.
// Its user writes a whole file at once: Open, one WriteBytes, and the destructor closes.
//
// Contract: one owner, no lock. The file is shared deny-none: other handles, in this process or
// others, may read and write it while it is open. Failures are CQExceptions (source file
// qplatform\qlib\qutilitylib\qfile); the destructor never raises, it logs.
#pragma once

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qwstring.h"

inline constexpr int QERR_FILE_NOT_OPEN = 2006;
#define QERR_FILE_NOT_OPEN_TEXT _T("File not open.")

class CQFile {
 public:
  CQFile() = default;
  // Closes the file if one is open.
  virtual ~CQFile();
  CQFile(const CQFile&) = delete;
  CQFile& operator=(const CQFile&) = delete;

  // OpenEx with _O_RDWR | _O_CREAT | _O_BINARY. No truncation: an existing file is written over
  // from its first byte and keeps whatever lies beyond the bytes written.
  void Open(const CQWString& strPath);
  // Opens with the C run-time's _O_ flags. A writing or creating open first builds the directory
  // part of the path (a bare file name is refused with 1010); a read-only open of a missing file
  // raises ERROR_FILE_NOT_FOUND with "File". A file created here is not read-only. A file already
  // open is closed once the new one is open.
  void OpenEx(int nFlags, const CQWString& strPath);
  // Writes the bytes and answers the count the run-time reports, a short one included. Raises
  // 2006 when no file is open, the run-time's error when the write fails.
  int WriteBytes(const void* pBytes, int cbBytes);
  // Raises "File not open." (2006) when no file is open.
  void CheckFileOpen();

 private:
  int m_nFile = -1;
};
