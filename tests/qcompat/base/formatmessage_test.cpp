#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "qcompat/base/base.h"

namespace {

constexpr DWORD kSystemFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);

// A message from an allocated buffer, freed here; nullopt (the last error says why) when there is
// none, and then the buffer pointer must have been left null.
std::optional<std::u16string> Message(DWORD id, DWORD language = kNeutral, DWORD flags = kSystemFlags,
                                      LPCVOID source = nullptr) {
  LPWSTR buffer = reinterpret_cast<LPWSTR>(&buffer);  // anything but null
  const DWORD n = FormatMessageW(flags, source, id, language, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (n == 0) {
    EXPECT_EQ(buffer, nullptr);
    return std::nullopt;
  }
  EXPECT_EQ(buffer[n], u'\0');
  std::u16string text(buffer, n);
  EXPECT_EQ(LocalFree(buffer), nullptr);
  return text;
}

TEST(FormatMessage, SystemTextsEndInCrLf) {
  for (DWORD id : {static_cast<DWORD>(ERROR_SUCCESS), static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
                   static_cast<DWORD>(ERROR_ACCESS_DENIED), static_cast<DWORD>(E_FAIL),
                   static_cast<DWORD>(E_NOINTERFACE), static_cast<DWORD>(DISP_E_TYPEMISMATCH),
                   static_cast<DWORD>(REGDB_E_CLASSNOTREG), static_cast<DWORD>(CO_E_NOTINITIALIZED)}) {
    SCOPED_TRACE(id);
    const auto text = Message(id);
    ASSERT_TRUE(text);
    ASSERT_GT(text->size(), 2u);
    EXPECT_EQ(text->substr(text->size() - 2), u"\r\n");
    EXPECT_EQ(text->find(u"\r\n"), text->size() - 2) << "one line";
  }
}

TEST(FormatMessage, UnknownNumberFailsWithMessageNotFound) {
  for (DWORD id : {12345u, 0x1234567u, 0x80041234u, 0xC0000005u}) {
    SCOPED_TRACE(id);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(Message(id));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  }
}

TEST(FormatMessage, Win32FacilityHResultsReadTheWin32Text) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_OUTOFMEMORY,
                     ERROR_INVALID_PARAMETER, ERROR_ALREADY_EXISTS}) {
    SCOPED_TRACE(code);
    const auto win32 = Message(code);
    ASSERT_TRUE(win32);
    EXPECT_EQ(Message(static_cast<DWORD>(HRESULT_FROM_WIN32(code))), win32);
  }
  EXPECT_EQ(Message(static_cast<DWORD>(E_ACCESSDENIED)), Message(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Message(0x80070005u), Message(5));
  EXPECT_EQ(Message(static_cast<DWORD>(E_INVALIDARG)), Message(ERROR_INVALID_PARAMETER));
}

// Every result code the platform layer defines has its text, so that no error this system raises
// ends in the "unable to format" fallback. Codes of the interface range that the COM support names
// by number have none, as on the platform.
TEST(FormatMessage, EveryDefinedCodeHasItsText) {
  const auto header = std::filesystem::path(__FILE__).parent_path() / "../../../qplatform/qcompat/base/errorcodes.h";
  std::ifstream in(header);
  ASSERT_TRUE(in) << header;
  const std::regex define(R"(^#define (\w+) (?:_HRESULT_TYPEDEF_\()?(0x[0-9A-Fa-f]+|\d+)L?\)?\s*$)");
  const std::set<std::string> without = {"SELFREG_E_TYPELIB", "SELFREG_E_CLASS"};
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, define)) continue;
    const std::string name = m[1];
    if (name.starts_with("SEVERITY_") || name.starts_with("FACILITY_")) continue;
    const auto id = static_cast<DWORD>(std::stoul(m[2], nullptr, 0));
    ++seen;
    EXPECT_EQ(Message(id).has_value(), !without.count(name)) << name;
  }
  EXPECT_GT(seen, 100) << "the header's form changed; the parse above must follow it";
}

TEST(FormatMessage, LanguagesNeutralDefaultAndEnglishFindTheTextOthersFail) {
  const auto text = Message(ERROR_FILE_NOT_FOUND, 0);
  ASSERT_TRUE(text);
  for (DWORD lang : {static_cast<DWORD>(LANG_USER_DEFAULT), static_cast<DWORD>(LANG_SYSTEM_DEFAULT),
                     static_cast<DWORD>(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)), 0x409u, 0x809u}) {
    SCOPED_TRACE(lang);
    EXPECT_EQ(Message(ERROR_FILE_NOT_FOUND, lang), text);
  }
  for (DWORD lang : {0x407u, 0x40Cu, 0x10000u}) {
    SCOPED_TRACE(lang);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(Message(ERROR_FILE_NOT_FOUND, lang));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  }
}

TEST(FormatMessage, ModuleWithoutTableFailsUnlessTheSystemIsSearchedToo) {
  constexpr DWORD kFromModule =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(Message(ERROR_FILE_NOT_FOUND, kNeutral, kFromModule));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(Message(ERROR_FILE_NOT_FOUND, kNeutral, kFromModule | FORMAT_MESSAGE_FROM_SYSTEM),
            Message(ERROR_FILE_NOT_FOUND));
}

TEST(FormatMessage, CallerBufferMustHoldTextAndNul) {
  const auto text = Message(ERROR_ACCESS_DENIED);
  ASSERT_TRUE(text);
  const auto len = static_cast<DWORD>(text->size());
  std::u16string buf(len + 1, u'#');
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf.data(), len, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf.data(), len + 1, nullptr),
            len);
  EXPECT_EQ(buf, *text + u'\0');
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, nullptr, 100, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FormatMessageW(0, nullptr, ERROR_ACCESS_DENIED, 0, buf.data(), len + 1, nullptr), 0u) << "no source";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FormatMessage, AllocatedBufferHasAtLeastTheSizeAsked) {
  LPWSTR buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING, u"short", 0, 0,
                                 reinterpret_cast<LPWSTR>(&buffer), 500, nullptr);
  ASSERT_EQ(n, 5u);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::u16string(buffer), u"short");
  buffer[499] = u'x';  // the address sanitizer reports a smaller block
  EXPECT_EQ(LocalFree(buffer), nullptr);
}

struct InsertCase {
  const char* what;
  const WCHAR* format;
  std::vector<DWORD_PTR> args;
  std::u16string want;
};

DWORD_PTR Arg(const void* p) { return reinterpret_cast<DWORD_PTR>(p); }

TEST(FormatMessage, InsertsAndEscapesFromAnArgumentArray) {
  const std::vector<InsertCase> cases = {
      {"plain inserts are wide strings", u"%1 and %2", {Arg(u"one"), Arg(u"two")}, u"one and two"},
      {"inserts reorder and repeat", u"%2-%1-%2", {Arg(u"a"), Arg(u"b")}, u"b-a-b"},
      {"two-digit insert", u"%10|%1", {Arg(u"1"), 0, 0, 0, 0, 0, 0, 0, 0, Arg(u"10")}, u"10|1"},
      {"insert followed by a digit is two digits at most", u"%100", {Arg(u"a"), 0, 0, 0, 0, 0, 0, 0, 0, Arg(u"ten")},
       u"ten0"},
      {"printf insert", u"%1!d! items, %2!08X!", {42, 0xBEEF}, u"42 items, 0000BEEF"},
      {"explicit s", u"[%1!-4s!]", {Arg(u"ab")}, u"[ab  ]"},
      {"narrow insert", u"%1!S!", {Arg("n\xC3\xA9")}, u"n\u00E9"},
      {"64-bit insert", u"%1!I64d!", {static_cast<DWORD_PTR>(-5000000000LL)}, u"-5000000000"},
      {"star width and precision take the next numbers", u"[%1!*.*s!] %4", {6, 2, Arg(u"abcdef"), Arg(u"next")},
       u"[    ab] next"},
      {"escapes", u"100%% sure%.%!%t|%r|% |%n", {}, u"100% sure.!\t|\r| |\r\n"},
      {"other characters stand for themselves", u"%q%,", {}, u"q,"},
      {"%0 ends the message", u"kept%0dropped %1", {}, u"kept"},
      {"text's own line break kept", u"line\r\nnext", {}, u"line\r\nnext"},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.what);
    WCHAR buf[128];
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, c.format, 0, 0, buf,
                                   128, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(c.args.data())));
    EXPECT_EQ(std::u16string(buf, n), c.want);
  }
}

// FormatMessageW from a string with its inserts read from a variable argument list.
std::u16string FormatFromList(const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  WCHAR buf[128];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buf, 128, &ap);
  va_end(ap);
  return n ? std::u16string(buf, n) : u"<failed>";
}

TEST(FormatMessage, InsertsFromAVaListReadEachArgumentWithItsType) {
  EXPECT_EQ(FormatFromList(u"%1 is %2!d!, %3!I64u! and %4", u"Ann", 30, 1ULL << 40, u"x"),
            u"Ann is 30, 1099511627776 and x");
  EXPECT_EQ(FormatFromList(u"%2 %1", u"world", u"hello"), u"hello world");
  EXPECT_EQ(FormatFromList(u"[%1!*d!]|%3", 5, 42, u"z"), u"[   42]|z");
  EXPECT_EQ(FormatFromList(u"%1!lu! %2!lx!", static_cast<DWORD>(0xFFFFFFFF), static_cast<LONG>(-1)),
            u"4294967295 ffffffff");
}

TEST(FormatMessage, IgnoreInsertsPassesInsertsThroughUnchanged) {
  WCHAR buf[64];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 u"open %1 failed: %2!d!", 0, 0, buf, 64, nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"open %1 failed: %2!d!");
}

TEST(FormatMessage, InsertWithoutArgumentsOrWithBadFormatFails) {
  struct Case {
    const WCHAR* format;
    bool withArguments;
  };
  for (const Case& c : {Case{u"needs %1", false}, Case{u"unclosed %1!d", true}, Case{u"bad %1!y!", true}}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.format)));
    WCHAR buf[64];
    DWORD_PTR arg = 1;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, c.format, 0, 0, buf, 64,
                             c.withArguments ? reinterpret_cast<va_list*>(&arg) : nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(FormatMessage, MaxWidthTurnsTextLineBreaksIntoSpacesAndWraps) {
  const auto text = Message(ERROR_FILE_NOT_FOUND, kNeutral, kSystemFlags | FORMAT_MESSAGE_MAX_WIDTH_MASK);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->back(), u' ');
  EXPECT_EQ(text->find(u'\n'), std::u16string::npos);

  WCHAR buf[128];
  const std::u16string source = u"alpha beta gamma delta epsilon";
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | 11, source.c_str(), 0, 0, buf, 128, nullptr);
  const std::u16string wrapped(buf, n);
  std::u16string joined;
  size_t start = 0;
  for (size_t eol; (eol = wrapped.find(u"\r\n", start)) != std::u16string::npos; start = eol + 2) {
    EXPECT_LE(eol - start, 11u);
    joined += wrapped.substr(start, eol - start) + u" ";
  }
  EXPECT_LE(wrapped.size() - start, 11u);
  EXPECT_EQ(joined + wrapped.substr(start), source) << "breaks only replace spaces";
}

TEST(LocalMemory, ZeroInitAndFree) {
  auto* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(LocalFree(p), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  void* empty = LocalAlloc(LMEM_FIXED, 0);
  EXPECT_NE(empty, nullptr);
  LocalFree(empty);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LocalAlloc(0x0002 /* LMEM_MOVEABLE */, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
