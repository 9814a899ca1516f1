// What kevent prints, the conversions at its edges, and the failure that ends a run. The tool
// holds its text as the platform's wide text and turns it into UTF-8 only where it leaves
// (standard output and error) or arrives (arguments, a child program's output).
#pragma once

#include <string>

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qwstring.h"

namespace kevent {

CQWString Widen(const std::string& utf8);
std::string Utf8(const CQWString& text);

// printf conventions with the platform's wide formatter: %s takes a wide text, %d an int.
CQWString Format(LPCWSTR pszFormat, ...);

// To standard output, or standard error.
void Print(const CQWString& text);
void PrintError(const CQWString& text);

// "0x80070005 (Access is denied.)": an HRESULT with the system's text for it.
CQWString DescribeHResult(HRESULT hr);

// A step that failed; main prints it and ends the run.
struct SFailure {
  CQWString strText;
};

// Throws SFailure ("<what> failed: <the HRESULT described>") when hr is a failure.
void Check(HRESULT hr, const CQWString& strWhat);

}  // namespace kevent
