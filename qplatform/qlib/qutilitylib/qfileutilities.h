// CQFileUtilities: QLib's file and path operations, all static; the class holds no state.
//
// Paths are Windows path names (wide text). When a path is cut, both the backslash and the
// forward slash separate; when a path is built, backslashes are written. Every path that reaches a
// file system call goes through GetUnicodePath first, so that the long form ("\\?\C:\...",
// "\\?\UNC\server\share\...") lets the system accept paths beyond MAX_PATH.
//
// Contract: stateless, any thread, no lock (each call works on its arguments and on handles it
// opened and closes itself, also when an exception leaves). Failures are CQExceptions naming the
// source file qplatform\qlib\qutilitylib\qfileutilities; operations that document "never raises"
// answer a plain result instead.
#pragma once

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qwstring.h"

class CQBuf;

// Codes of the file operations' error entries.
inline constexpr int QERR_CREATE_DIRECTORY = 2001;
inline constexpr int QERR_MOVE_FILE = 2008;
inline constexpr int QERR_DELETE_FILE = 2012;

#define QERR_CREATE_DIRECTORY_TEXT _T("Failed to create directory.")
#define QERR_MOVE_FILE_TEXT _T("Failed to move file.")
#define QERR_DELETE_FILE_TEXT _T("Failed to delete file.")

class CQFileUtilities {
 public:
  CQFileUtilities() = delete;

  // Encodings of StringToFileContent, with the byte order mark each writes.
  enum TextEncoding {
    Ansi = 1,     // the thread's ANSI code page; no mark
    Utf16LE = 2,  // FF FE
    Utf16BE = 3,  // FE FF
    Utf8 = 4,     // EF BB BF
  };

  // ---- Path names (no file system access except the short and long forms) ----

  // The part after the last separator; the whole path without one; empty when it ends with one.
  static CQWString GetFilenameFromPath(const CQWString& strPath);
  // The part up to and including the last separator; empty without one.
  static CQWString GetPathFromFilename(const CQWString& strPath);
  // The file name part cut before its last dot (".profile" gives the empty text).
  static CQWString GetFilenameWithoutExtension(const CQWString& strPath);
  // The extension with its dot, or empty: a dot in a directory name, at the very start or right
  // after the last separator is none; a name ending with a dot has the extension ".".
  static CQWString GetFileExtension(const CQWString& strPath);
  // Appends pszSeparator unless the path is empty or already ends with either separator.
  static void EnsurePathSeparatorAtEnd(CQWString& strPath, LPCWSTR pszSeparator = _T("\\"));
  // strPath1, a backslash unless it ends with a separator, then strPath2 without one leading
  // separator. An empty strPath2 gives strPath1 unchanged; an empty strPath1 with a non-empty
  // strPath2 raises 1010 with both paths as named values.
  static CQWString ConcatPathname(const CQWString& strPath1, const CQWString& strPath2);
  // A copy with every forward slash and every backslash replaced by chSeparator.
  static CQWString SetPathSeparator(const CQWString& strPath, WCHAR chSeparator);
  // False only for "X:..." (a drive, C:file included) and for paths starting with two
  // backslashes; "\Logs" and "/Logs" count as relative.
  static bool IsRelativePath(const CQWString& strPath);
  // The long form: separators made backslashes; a relative or already prefixed path unchanged,
  // "\\server\..." as "\\?\UNC\server\...", any other as "\\?\" and the path.
  static CQWString GetUnicodePath(const CQWString& strPath);
  // Removes the long-form prefixes in place ("\\?\UNC\" becomes "\\", "\\?\" goes).
  static void RemoveUnicodePath(CQWString& strPath);
  // The system's short form, or the path itself (separators made backslashes only where the
  // system answered). Never raises; bFound tells whether the system gave a short form.
  static CQWString GetShortFilePath(const CQWString& strPath);
  static CQWString GetShortFilePath(const CQWString& strPath, bool& bFound);
  // The system's long form with every name in full; raises the system's error with the named
  // values "File" (the path) and "FileSentToWin32" (what the system was given), a missing path
  // for example.
  static CQWString GetLongFilePath(const CQWString& strPath);

  // ---- File system operations ----

  // Whether a directory search finds the path, or else its short form. Follows the search: a
  // wildcard pattern exists when anything matches; a trailing separator or a drive root is not
  // found.
  static bool FileExists(const CQWString& strPath);
  // "X:\" and "X:/" are directories without a look at the disk; otherwise one trailing separator
  // is dropped and the entry found must have the directory attribute.
  static bool IsDirectory(const CQWString& strPath);
  // The size in bytes; 0 when the file cannot be opened.
  static ULONGLONG GetFileSize(const CQWString& strPath);
  // The temporary directory in long form, ending in a backslash; raises when it cannot be fetched
  // or does not exist.
  static CQWString GetTempDirectory();
  // Creates every missing directory of the path; nothing when it is a directory already. An
  // existing non-directory raises 2001 ("Directory"); an empty path raises 1010; a failed
  // creation raises the system's error, then 2001 ("Directory").
  static void BuildDirectory(const CQWString& strPath);
  // Moves the file, replacing an existing destination (read-only included). Raises the system's
  // error, then 2008 ("SrcFile", "DstFile").
  static void MoveFileW(const CQWString& strSrcPath, const CQWString& strDstPath);
  // Clears the read-only attribute, then deletes. A file that cannot be reached (a missing one
  // included) raises the C run-time's error from SetFileReadonly; a failed delete raises the
  // system's error, then 2012 ("File").
  static void DeleteFileW(const CQWString& strPath);
  // Sets or clears the read-only attribute through the C run-time; raises the C run-time's error
  // text with errno as the code ("Undefined error.", 1006, when there is no text).
  static void SetFileReadonly(const CQWString& strPath, bool bReadonly);
  // Appends the text (without NUL) in the encoding to the buffer, after its mark when bWriteBOM
  // (Ansi has none). An encoding outside the table raises 1010 and appends nothing.
  static void StringToFileContent(CQBuf& buffer, const CQWString& strText, TextEncoding encoding,
                                  bool bWriteBOM);
  // Appends the text as UTF-16LE to the file, creating its directory and the file; the mark FF FE
  // only when the file is empty. While the file is open no other handle can write it. Failures
  // carry "Filename" and "Content"; a write that fails or falls short leaves the file as it was.
  static void WriteTextFile(const CQWString& strPath, const CQWString& strText);
};
