// The text form: values in their readable spellings, cut to a line.
#include "ktextform.h"

#include "kdatetext.h"
#include "knumbertext.h"
#include "kvaluetext.h"

namespace {

constexpr size_t kMaxTextUnits = 40;
constexpr size_t kMaxValuesShown = 16;

void AppendReadable(CQWString& out, CQWStringView text) {
  static const WCHAR kHex[] = _T("0123456789ABCDEF");
  size_t n = text.size();
  bool bCut = false;
  if (n > kMaxTextUnits) {
    n = kMaxTextUnits;
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;  // not half of a pair
    bCut = true;
  }
  for (size_t i = 0; i < n; ++i) {
    const WCHAR c = text[i];
    switch (c) {
      case _T('\r'): out.append(_T("\\r")); break;
      case _T('\n'): out.append(_T("\\n")); break;
      case _T('\t'): out.append(_T("\\t")); break;
      default:
        if (c < 0x20) {
          out.append(_T("\\x"));
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  if (bCut) out.append(_T("..."));
}

CQWString Counted(size_t n, LPCWSTR pszOne, LPCWSTR pszMany) {
  return KUnsignedText(n) + _T(" ") + (n == 1 ? pszOne : pszMany);
}

void AppendValue(CQWString& out, const CKValue& value) {
  if (IKObjectInternal* pObject = value.Object()) {
    const SKSummary summary = pObject->Summary();
    if (summary.bItem) {
      AppendReadable(out, summary.strTypeName);
      out.append(_T("{") + Counted(summary.nCount, _T("value"), _T("values")) + _T("}"));
    } else {
      out.append(_T("[") + Counted(summary.nCount, _T("entry"), _T("entries")) + _T("]"));
    }
    return;
  }
  const VARIANT& var = value.Get();
  switch (var.vt) {
    case VT_EMPTY: out.append(_T("Empty")); return;
    case VT_NULL: out.append(_T("Null")); return;
    case VT_BOOL: out.append(var.boolVal ? _T("True") : _T("False")); return;
    case VT_DATE: out.append(KDateDisplay(var.date)); return;
    case VT_ERROR: out.append(_T("Error(") + KErrorCodeText(var.scode) + _T(")")); return;
    case VT_DISPATCH:
    case VT_UNKNOWN: out.append(var.punkVal ? _T("<object>") : _T("Nothing")); return;
    case VT_BSTR:
      out.push_back(_T('"'));
      AppendReadable(out, KScalarText(var));
      out.push_back(_T('"'));
      return;
    default: out.append(KScalarText(var)); return;
  }
}

}  // namespace

CQWString KTextForm(const SKSnapshot& snapshot) {
  CQWString out;
  if (snapshot.bItem) AppendReadable(out, snapshot.strTypeName);
  out.push_back(snapshot.bItem ? _T('{') : _T('['));
  const size_t nShown = snapshot.entries.size() < kMaxValuesShown ? snapshot.entries.size() : kMaxValuesShown;
  for (size_t i = 0; i < nShown; ++i) {
    if (i) out.append(_T(", "));
    if (snapshot.bItem) {
      AppendReadable(out, snapshot.entries[i].strName);
      out.push_back(_T('='));
    }
    AppendValue(out, snapshot.entries[i].value);
  }
  if (snapshot.entries.size() > nShown)
    out.append(_T(", ... (") + KUnsignedText(snapshot.entries.size() - nShown) + _T(" more)"));
  out.push_back(snapshot.bItem ? _T('}') : _T(']'));
  return out;
}
