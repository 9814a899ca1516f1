// The method guard: what the inner handlers make of each thrown kind, and each outer handler.
#include "qlib/qutilitylib/qguard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "qcompat/com/com.h"
#include "qcompat/comsupport/com_error.h"
#include "qlib/qutilitylib/qassert.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qregistry.h"
#include "qlib/qutilitylib/qsystemerror.h"
#include "support/error_entries.h"
#include "support/temp_state.h"

namespace {

#define AFILE _T("tests\\a")
#define BFILE _T("tests\\b")

// An identifier for the interface the guarded object reports errors for.
const IID kReportingIID = {0x1d3c2b4a, 0x5e6f, 0x4071, {0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9}};
const CLSID kObjectCLSID = {0x2e4d3c5b, 0x6f70, 0x4182, {0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9, 0x0a}};

struct B {
  static int g() {
    return QGuard(_T("B::g"), BFILE, 20, []() -> int {
      throw CQException(_T("Bad value."), QERR_INVALID_PARAMETER, BFILE, 25, _T("B::g"));
    });
  }
};

struct A {
  static int f() {
    return QGuard(_T("A::f"), AFILE, 10, [] { return B::g() + 1; });
  }
  static HRESULT f_com() {
    return QComGuard(_T("A::f"), AFILE, 10, kReportingIID, kObjectCLSID, [] { B::g(); });
  }
};

// An entry as its description, code, file, line and function, "" where a child is missing.
struct Entry {
  CQWString description, code, file, line, function;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << ::testing::PrintToString(e.description) << " " << ::testing::PrintToString(e.code) << " "
      << ::testing::PrintToString(e.file) << "(" << ::testing::PrintToString(e.line) << ") "
      << ::testing::PrintToString(e.function);
}

std::vector<Entry> Entries(const CQException& e) {
  std::vector<Entry> entries;
  for (const testsupport::ErrorEntry& read : testsupport::ErrorEntriesOf(e)) {
    entries.push_back({read.Value(_T("description")), read.Value(_T("errorcode")), read.Value(_T("sourcefile")),
                       read.Value(_T("sourceline")), read.Value(_T("sourcefunction"))});
  }
  return entries;
}

const std::vector<Entry> kThroughAandB = {
    {_T("Bad value."), _T("1010"), BFILE, _T("25"), _T("B::g")},
    {_T("Stacktrace."), _T("1005"), BFILE, _T("20"), _T("B::g")},
    {_T("Stacktrace."), _T("1005"), AFILE, _T("10"), _T("A::f")},
};

template <class Body>
CQException CaughtFrom(Body body) {
  try {
    body();
  } catch (const CQException& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was thrown";
  return CQException();
}

TEST(QGuard, PropagatingAddsOneFramePerGuardedMethod) {
  EXPECT_EQ(Entries(CaughtFrom([] { A::f(); })), kThroughAandB);
}

TEST(QGuard, PassesTheBodysResultThrough) {
  EXPECT_EQ(QGuard(_T("X::y"), AFILE, 1, [] { return 41 + 1; }), 42);
  int calls = 0;
  QGuard(_T("X::y"), AFILE, 1, [&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(QGuard, InnerHandlersConvertEveryThrownKind) {
  struct Case {
    const char* what;
    void (*body)();
    LPCWSTR description;
    LPCWSTR code;
  } cases[] = {
      {"std exception", [] { throw std::runtime_error("bad allocation"); },
       _T("std exception caught: bad allocation"), _T("1002")},
      {"std exception, UTF-8 text", [] { throw std::logic_error("gr\xc3\xbc\xc3\x9f"); },
       _T("std exception caught: gr\u00fc\u00df"), _T("1002")},
      {"narrow C string", [] { throw "no file"; }, _T("char* exception caught: no file"),
       _T("1003")},
      {"wide C string", [] { throw static_cast<const WCHAR*>(_T("no key")); },
       _T("wchar_t* exception caught: no key"), _T("1004")},
      {"anything else", [] { throw 7; },
       _T("Unhandled exception caught (Possibly caused by access violation)"), _T("1001")},
  };
  for (const Case& c : cases) {
    const CQException e = CaughtFrom([&] { QGuard(_T("X::y"), AFILE, 33, c.body); });
    // One entry naming this method; no frame entry of the same method.
    EXPECT_EQ(Entries(e), (std::vector<Entry>{{c.description, c.code, AFILE, _T("33"), _T("X::y")}}))
        << c.what;
  }
}

TEST(QGuard, ComErrorWithoutErrorInfoGivesItsOwnEntryAndAFrame) {
  const CQException e = CaughtFrom([] {
    QGuard(_T("X::y"), AFILE, 40, [] { throw _com_error(static_cast<HRESULT>(0x80070005)); });
  });
  EXPECT_EQ(Entries(e), (std::vector<Entry>{{GetSystemErrorText(0x80070005), _T("-2147024891"), _T(""), _T(""), _T("")},
                                            {_T(""), _T("1005"), AFILE, _T("40"), _T("X::y")}}));
  CQWString text;
  e.GetDescription(text);
  EXPECT_NE(text.find(_T("\n\tUnknown file(Unknown line) : Unknown function\n")), CQWString::npos);
}

// The ProgID of the object's class is read from the registry: each case has its own state root.
class QComGuardTest : public testsupport::StateTest {
 protected:
  void TearDown() override { SetErrorInfo(0, nullptr); }

  // The thread's error information, taken (GetErrorInfo clears it).
  static IErrorInfo* TakeErrorInfo() {
    IErrorInfo* p = nullptr;
    if (GetErrorInfo(0, &p) != S_OK) return nullptr;
    return p;
  }
};

TEST_F(QComGuardTest, FailureBecomesEQExceptionWithTheEntriesAsXml) {
  EXPECT_EQ(A::f_com(), static_cast<HRESULT>(0x80045D53));
  IErrorInfo* info = TakeErrorInfo();
  ASSERT_NE(info, nullptr);

  BSTR description = nullptr;
  ASSERT_EQ(info->GetDescription(&description), S_OK);
  CQWString expectedXml;
  CaughtFrom([] { A::f(); }).GetXML(expectedXml);
  EXPECT_EQ(CQWString(description), expectedXml);
  SysFreeString(description);

  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_TRUE(guid == kReportingIID);
  BSTR source = nullptr;
  info->GetSource(&source);
  EXPECT_EQ(SysStringLen(source), 0u);  // no ProgID is registered for the class
  SysFreeString(source);

  // The caller rebuilds the same three entries and stacks on them.
  const CQException rebuilt(E_QEXCEPTION, info);
  info->Release();
  EXPECT_EQ(Entries(rebuilt), kThroughAandB);
  const CQException caller = CaughtFrom([] {
    QGuard(_T("Client::Call"), AFILE, 77, [] {
      const HRESULT hr = A::f_com();
      if (FAILED(hr)) throw _com_error(hr, TakeErrorInfo());
    });
  });
  std::vector<Entry> expected = kThroughAandB;
  expected.push_back({_T(""), _T("1005"), AFILE, _T("77"), _T("Client::Call")});
  EXPECT_EQ(Entries(caller), expected);
}

TEST_F(QComGuardTest, SourceIsTheProgIDRegisteredForTheClass) {
  WCHAR szCLSID[39] = {};
  ASSERT_EQ(StringFromGUID2(kObjectCLSID, szCLSID, 39), 39);
  CQRegistry::SetValue((CQWString(_T("HKEY_CLASSES_ROOT\\CLSID\\")) + szCLSID + _T("\\ProgID")).c_str(),
                       nullptr, _T("Quorin.GuardTest.1"));

  EXPECT_EQ(A::f_com(), E_QEXCEPTION);
  const CQComPtr<IErrorInfo> info = CQComPtr<IErrorInfo>::Attach(TakeErrorInfo());
  ASSERT_TRUE(info);
  BSTR source = nullptr;
  EXPECT_EQ(info->GetSource(&source), S_OK);
  EXPECT_EQ(CQWString(source ? source : _T("")), _T("Quorin.GuardTest.1"));
  SysFreeString(source);
}

TEST_F(QComGuardTest, SuccessReturnsTheBodysResultAndLeavesNoErrorInfo) {
  EXPECT_EQ(QComGuard(_T("X::y"), AFILE, 1, kReportingIID, kObjectCLSID, [] {}), S_OK);
  EXPECT_EQ(QComGuard(_T("X::y"), AFILE, 1, kReportingIID, kObjectCLSID, [] { return S_FALSE; }),
            S_FALSE);
  EXPECT_EQ(TakeErrorInfo(), nullptr);
}

TEST_F(QComGuardTest, EveryThrownKindBecomesEQException) {
  EXPECT_EQ(QComGuard(_T("X::y"), AFILE, 1, kReportingIID, kObjectCLSID,
                      [] { throw std::runtime_error("x"); }),
            E_QEXCEPTION);
  IErrorInfo* info = TakeErrorInfo();
  ASSERT_NE(info, nullptr);
  const CQException rebuilt(E_QEXCEPTION, info);
  info->Release();
  EXPECT_EQ(Entries(rebuilt),
            (std::vector<Entry>{{_T("std exception caught: x"), _T("1002"), AFILE, _T("1"), _T("X::y")}}));
}

TEST(QGuardFaults, AProcessorFaultStaysACrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The COM boundary would turn any caught object into E_QEXCEPTION; a fault must not get there.
  EXPECT_DEATH(
      {
        const HRESULT hr = QComGuard(_T("X::y"), AFILE, 1, kReportingIID, kObjectCLSID, [] {
          volatile int* volatile p = nullptr;
          *p = 1;
        });
        (void)hr;
      },
      "");
}

TEST(QDefaultGuard, DropsTheExceptionAndGivesTheDefault) {
  EXPECT_EQ(QDefaultGuard(_T("X::y"), AFILE, 1, CQWString(_T("default")),
                          []() -> CQWString { throw CQException(); }),
            _T("default"));
  EXPECT_EQ(QDefaultGuard(_T("X::y"), AFILE, 1, 0, [] { return 5; }), 5);
  bool bAfter = false;
  QDefaultGuard(_T("X::y"), AFILE, 1, [] { throw 1; });
  bAfter = true;
  EXPECT_TRUE(bAfter);
}

class QDebugOutputGuardTest : public testsupport::StateTest {};

TEST_F(QDebugOutputGuardTest, CQExceptionGivesOneTextAndNeverReachesTheCaller) {
  const CQException thrown(_T("Disk 100% full."), -5, _T("qplatform\\qlib\\qutilitylib\\qeventlog"),
                           12, _T("CQEventLog::Log"));
  const bool bAnswer = QDebugOutputGuard(_T("CQEventLog::Log"), [&]() -> bool { throw thrown; });
  EXPECT_FALSE(bAnswer);
  EXPECT_EQ(DebugOutput(), std::string("Error in logging function CQEventLog::Log : \n") +
                               "Disk 100%% full.\n\terrorcode:\t-5\n\nStack trace:\n"
                               "\tqplatform\\qlib\\qutilitylib\\qeventlog(12) : CQEventLog::Log\n");
}

TEST_F(QDebugOutputGuardTest, AnythingElseIsReportedAsAnAccessViolation) {
  QDebugOutputGuard(_T("CQLogging::Init"), [] { throw std::runtime_error("x"); });
  EXPECT_EQ(DebugOutput(), "Access violation in logging function CQLogging::Init");
  EXPECT_TRUE(QDebugOutputGuard(_T("CQLogging::Init"), [] { return true; }));
}

TEST(QGuardDeathTest, ConvertingWhenNoExceptionIsBeingHandledStopsACheckedBuild) {
  if (!QCOMPAT_CHECKED_BUILD) GTEST_SKIP() << "a release build checks nothing";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(QGuardConvertCurrent(_T("A::f"), _T("a"), 1), "assertion failed: std::current_exception");
}

}  // namespace
