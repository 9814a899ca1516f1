// Arbitrary text into LoadFromXML of an item and of an enumeration (through the members'
// bodies, without the COM boundary): no crash, no read past the text, the object exactly as it
// was after any failure, and any text that loads saves to a text that loads back the same.
// The first byte picks the object and how the rest becomes text: UTF-8, raw UTF-16, or edits
// (replace, insert, delete) made to a valid document with one value of every kind, which reach
// far deeper into the reader than random text does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kenum.h"
#include "kitem.h"
#include "qlib/qutilitylib/qexception.h"

namespace {

// An item with a value of every kind, a nested item and a nested enumeration, as XML.
const CQWString& ValidDocument() {
  static const CQWString xml = [] {
    CComObject<CKItem>* item = nullptr;
    CComObject<CKItem>::CreateInstance(&item);
    CComPtr<IKItem> hold(item);
    item->Load(
        _T("<item type=\"Order &amp; more\"><empty name=\"e\"/><null name=\"n\"/><i1 name=\"i1\">-128</i1>")
        _T("<i2 name=\"i2\">7</i2><i4 name=\"i4\">-42</i4><i8 name=\"i8\">9223372036854775807</i8><int ")
        _T("name=\"int\">1</int>")
        _T("<ui1 name=\"ui1\">255</ui1><ui2 name=\"ui2\">2</ui2><ui4 name=\"ui4\">4</ui4><ui8 name=\"ui8\">8</ui8>")
        _T("<uint name=\"uint\">3</uint><r4 name=\"r4\">0.1</r4><r8 name=\"r8\">-1.5e-300</r8><r8 ")
        _T("name=\"nan\">NaN</r8>")
        _T("<r8 name=\"bits\">NaN(0x7FF0000000000001)</r8><cy name=\"cy\">-12.3456</cy><date ")
        _T("name=\"d\">2024-05-17T13:45:30</date>")
        _T("<date name=\"d2\">45429.57326967592</date><bool name=\"b\">true</bool><bstr ")
        _T("name=\"s\">a&lt;&#x0;&#xD800;\t\nz</bstr>")
        _T("<error name=\"err\">0x80020004</error><decimal name=\"dec\">-1.50</decimal>")
        _T("<item name=\"sub\" type=\"Line\"><i4 name=\"q\">2</i4></item>")
        _T("<enum name=\"list\"><item/><enum><bstr>x</bstr></enum><r8>2.5</r8></enum></item>"));
    return item->Save();
  }();
  return xml;
}

WCHAR EditCharacter(std::uint8_t b) {
  static const WCHAR kCharacters[] = _T("<>/=\"'&;#x \t\r\n0123456789.-eE+aINFNaNtruefalsemitn_!?[]");
  return kCharacters[b % (sizeof kCharacters / sizeof kCharacters[0] - 1)];
}

std::vector<WCHAR> TextOf(const std::uint8_t* data, std::size_t size, unsigned mode) {
  std::vector<WCHAR> text;
  if (mode == 0) {
    const int cch =
        MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr, 0);
    text.resize(static_cast<std::size_t>(cch > 0 ? cch : 0));
    if (cch > 0)
      MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(data), static_cast<int>(size), text.data(), cch);
  } else if (mode == 1) {
    text.resize(size / sizeof(WCHAR));
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(WCHAR));
  } else {
    const CQWString& valid = ValidDocument();
    text.assign(valid.begin(), valid.end());
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
      const std::size_t at = text.empty() ? 0 : (data[i + 1] * text.size()) / 256;
      switch (data[i] % 3) {
        case 0:
          if (at < text.size()) text[at] = EditCharacter(data[i + 2]);
          break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), EditCharacter(data[i + 2])); break;
        default:
          if (at < text.size()) text.erase(text.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
  }
  text.shrink_to_fit();  // a buffer of exactly the text, so that any read past it is reported
  return text;
}

template <class Class>
void LoadInto(const std::vector<WCHAR>& text) {
  const CQWStringView view(text.data(), text.size());
  CComObject<Class>* object = nullptr;
  CComObject<Class>* second = nullptr;
  if (FAILED(CComObject<Class>::CreateInstance(&object)) || FAILED(CComObject<Class>::CreateInstance(&second))) return;
  CComPtr<IUnknown> holdObject(static_cast<IKObject*>(object)), holdSecond(static_cast<IKObject*>(second));
  object->Load(std::is_same_v<Class, CKItem> ? _T("<item type=\"before\"><i4 name=\"kept\">1</i4></item>")
                                             : _T("<enum><i4>1</i4></enum>"));
  const CQWString before = object->Save();
  try {
    object->Load(view);
  } catch (const CQException&) {
    if (object->Save() != before) __builtin_trap();
    return;
  }
  try {
    const CQWString saved = object->Save();
    second->Load(saved);
    if (second->Save() != saved) __builtin_trap();
  } catch (const CQException&) {
    __builtin_trap();  // what loads must save, and what it saves must load
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = (data[0] >> 1) % 3;
  const std::vector<WCHAR> text = TextOf(data + 1, size - 1, mode);
  if (data[0] & 1)
    LoadInto<CKEnum>(text);
  else
    LoadInto<CKItem>(text);
  return 0;
}
