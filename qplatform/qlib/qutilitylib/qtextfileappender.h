// CQTextFileAppender: CQFileUtilities::WriteTextFile in two steps, for a writer that looks at the
// file's size before it appends (the file log, which moves a file over its size limit away first):
// one open serves both. Usage:
//   CQTextFileAppender file(strPath, strText);
//   if (file.Open() > cbLimit) { file.Close(); ...move the file away...; file.Open(); }
//   file.Append();
//
// Contract: one owner, one thread; the path and text must outlive the object. Open and Append do
// what WriteTextFile does and fail as it does: CQExceptions naming CQFileUtilities::WriteTextFile,
// with the values "Filename" and "Content". The file is closed by Close and the destructor.
#pragma once

#include "qlib/qutilitylib/qhandle.h"
#include "qlib/qutilitylib/qwstring.h"

class CQTextFileAppender {
 public:
  CQTextFileAppender(const CQWString& strPath, const CQWString& strText) : m_strPath(strPath), m_strText(strText) {}
  CQTextFileAppender(const CQTextFileAppender&) = delete;
  CQTextFileAppender& operator=(const CQTextFileAppender&) = delete;

  // Opens the file for appending, creating it, and its directory when that is missing (a bare
  // file name is refused as BuildDirectory refuses it); no other handle may write the file while it
  // is open here. Answers the file's size in bytes.
  ULONGLONG Open();
  void Close() { m_hFile.Reset(); }
  // Appends the text (without NUL) as UTF-16LE, after the mark FF FE when the file was empty at
  // Open. A write that fails or falls short leaves the file as it was.
  void Append();

 private:
  const CQWString& m_strPath;
  const CQWString& m_strText;
  CQHandle m_hFile;
  DWORD m_dwEnd = 0;  // the file's end at Open, where the text goes
};
