// CQException: the one exception type of QLib and of every component built on it. It is a stack of
// error entries, oldest first: the throw site adds the first (what, code, where) and every guarded
// method it passes adds a frame entry (code QERR_STACKTRACE). At the end of its road it becomes
// a text for logs (GetDescription) or an XML text that crosses a COM call as the description of
// the error information (GetXML), from which the caller rebuilds it (SetXML, or the constructor
// from a COM error when the result is E_QEXCEPTION).
//
// Contract: thrown by value, caught by reference; a copy is deep (nothing is shared between
// copies). One thread at a time per object; several threads may write different exceptions at
// once. Nothing here raises except the platform's out-of-memory exception. A null text argument
// reads as the empty text.
//
// The entries live in an XML tree: a root element "error" whose children are "errorentry"
// elements holding "description", "errorcode" ("%d"), then with a source place "sourcefile",
// "sourceline", "sourcefunction", then named values.
#pragma once

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qerrorcodes.h"
#include "qlib/qutilitylib/qwstring.h"
#include "qlib/qutilitylib/qxmlnode.h"

class _com_error;
struct IErrorInfo;

class CQException {
 public:
  CQException();
  // Deep copies of the other's error entries, in order; nothing else of its tree.
  CQException(const CQException& other);
  CQException& operator=(const CQException& other);
  CQException(LPCWSTR pszDescription, int nCode, LPCWSTR pszSourceFile, int nLine,
              LPCWSTR pszFunction);
  // From a COM error: with E_QEXCEPTION the entries travel in the description of the error
  // information and are rebuilt; any other result becomes one entry of its own, without a source
  // place (the help file, if any, becomes its "sourcefile").
  explicit CQException(const _com_error& error);
  // The same from a result code and the error information that came with it (may be null).
  CQException(HRESULT hr, IErrorInfo* pErrorInfo);
  virtual ~CQException();

  void AddEntry(LPCWSTR pszDescription, int nCode, LPCWSTR pszSourceFile, int nLine,
                LPCWSTR pszFunction);
  // Appends a named value to the newest non-frame entry; does nothing when there is none. Spaces,
  // "<" and "&" are removed from the name.
  void AddValue(LPCWSTR pszName, LPCWSTR pszText);
  void AddValue(LPCWSTR pszName, int nValue);

  // The newest entry that has an "errorcode", with bSkipFrames the newest whose code is not
  // QERR_STACKTRACE; null when there is none.
  const CQXmlNode* GetLastEntry(bool bSkipFrames) const;
  // The newest non-frame entry's code when it is a failure result, E_FAIL for any other code, 0
  // without such an entry.
  HRESULT GetHResult() const;

  // The text form: the non-frame entries newest first, a blank line and the stack trace; every
  // "%" doubled, so that the text can be passed on as a format.
  void GetDescription(CQWString& strDescription) const;
  // The XML form: CR LF and tabs before every element, values entity-encoded.
  void GetXML(CQWString& strXML) const;
  // Replaces the entries by those of the text; parse errors keep what was read before them.
  void SetXML(LPCWSTR pszXML);
  void SetXML(const CQWString& strXML);

 private:
  CQXmlNode* LastEntry(bool bSkipFrames);
  CQXmlNode* AppendEntry(LPCWSTR pszDescription, int nCode);
  void InitRoot();
  void Parse(LPCWSTR pszXML, size_t cchXML);

  CQXmlNode m_root;
};
