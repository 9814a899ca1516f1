// CQException: its entries, the text and XML forms byte for byte, and rebuilding from XML.
#include "qlib/qutilitylib/qexception.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/error_entries.h"

// Entries compare as their children, name and value, in order: what must survive a round trip.
using testsupport::ErrorEntriesOf;

namespace {

#define QFILE _T("qplatform\\qlib\\qutilitylib\\qfile")
#define QFILEUTILITIES _T("qplatform\\qlib\\qutilitylib\\qfileutilities")

CQException AccessDenied() {
  return CQException(_T("Access denied."), -2147024891, QFILE, 88, _T("CQFile::Open"));
}

CQWString Description(const CQException& e) {
  CQWString text;
  e.GetDescription(text);
  return text;
}

CQWString Xml(const CQException& e) {
  CQWString text;
  e.GetXML(text);
  return text;
}

TEST(QException, XmlFormIsExact) {
  EXPECT_EQ(Xml(AccessDenied()),
            _T("\r\n<error>\r\n\t<errorentry>\r\n\t\t<description>Access denied.</description>")
            _T("\r\n\t\t<errorcode>-2147024891</errorcode>")
            _T("\r\n\t\t<sourcefile>qplatform\\qlib\\qutilitylib\\qfile</sourcefile>")
            _T("\r\n\t\t<sourceline>88</sourceline>")
            _T("\r\n\t\t<sourcefunction>CQFile::Open</sourcefunction>")
            _T("\r\n\t</errorentry>\r\n</error>"));
}

TEST(QException, TextFormIsExact) {
  EXPECT_EQ(Description(AccessDenied()),
            _T("Access denied.\n\terrorcode:\t-2147024891\n\nStack trace:\n")
            _T("\tqplatform\\qlib\\qutilitylib\\qfile(88) : CQFile::Open\n"));
}

TEST(QException, FrameEntriesAddOnlyStackTraceLines) {
  CQException e = AccessDenied();
  e.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, QFILE, 130, _T("CQFile::Open"));
  e.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, QFILEUTILITIES, 1422,
             _T("CQFileUtilities::WriteTextFile"));
  EXPECT_EQ(Description(e),
            _T("Access denied.\n\terrorcode:\t-2147024891\n\nStack trace:")
            _T("\n\tqplatform\\qlib\\qutilitylib\\qfileutilities(1422) : CQFileUtilities::WriteTextFile")
            _T("\n\tqplatform\\qlib\\qutilitylib\\qfile(130) : CQFile::Open")
            _T("\n\tqplatform\\qlib\\qutilitylib\\qfile(88) : CQFile::Open\n"));
  EXPECT_EQ(e.GetHResult(), static_cast<HRESULT>(0x80070005));
}

TEST(QException, ConsecutiveIdenticalPlacesPrintOnce) {
  CQException e(_T("x"), 7, QFILE, 5, _T("F"));
  e.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, QFILE, 5, _T("F"));
  e.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, QFILE, 6, _T("F"));
  EXPECT_EQ(Description(e), _T("x\n\terrorcode:\t7\n\nStack trace:\n\t") QFILE _T("(6) : F\n\t") QFILE
                            _T("(5) : F\n"));
}

TEST(QException, NamedValuesShowInTheTextForm) {
  CQException e(_T("Failed."), -1, QFILE, 1, _T("F"));
  e.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, QFILE, 2, _T("G"));
  e.AddValue(_T("Mutex Name"), _T("Global\\m"));  // goes to the newest non-frame entry
  e.AddValue(_T("<Thread&ID>"), 42);
  EXPECT_EQ(Description(e),
            _T("Failed.\n\terrorcode:\t-1\n\tMutexName:\tGlobal\\m\n\tThreadID>:\t42\n\n")
            _T("Stack trace:\n\t") QFILE _T("(2) : G\n\t") QFILE _T("(1) : F\n"));
}

TEST(QException, AddValueWithoutANonFrameEntryAddsNothing) {
  CQException e;
  e.AddEntry(_T(""), QERR_STACKTRACE, QFILE, 2, _T("G"));
  const CQWString before = Xml(e);
  e.AddValue(_T("Name"), _T("v"));
  EXPECT_EQ(Xml(e), before);
}

TEST(QException, DescriptionTextsInBothForms) {
  struct Case {
    LPCWSTR description;
    LPCWSTR inXml;
    LPCWSTR inText;
  } cases[] = {
      {_T("50%"), _T("<description>50%</description>"), _T("50%%\n")},
      {_T("a<b & c"), _T("<description>a&lt;b &amp; c</description>"), _T("a<b & c\n")},
      {_T("\"q\" 'a' >"), _T("<description>&quot;q&quot; &apos;a&apos; &gt;</description>"),
       _T("\"q\" 'a' >\n")},
      {_T(""), _T("<description/>"), _T("\n\terrorcode")},
  };
  for (const Case& c : cases) {
    CQException e(c.description, 1, QFILE, 1, _T("F"));
    EXPECT_NE(Xml(e).find(c.inXml), CQWString::npos) << Xml(e).size();
    EXPECT_EQ(Description(e).find(c.inText), 0u);
    CQException back;
    back.SetXML(Xml(e));
    const CQXmlNode* entry = back.GetLastEntry(false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->FindChildren(_T("description"))[0]->GetValue(), c.description);
  }
}

TEST(QException, HResultComesFromTheNewestNonFrameEntry) {
  struct Case {
    std::vector<int> codes;  // oldest first
    HRESULT expected;
  } cases[] = {
      {{}, 0},
      {{QERR_STACKTRACE, QERR_STACKTRACE}, 0},
      {{1234}, E_FAIL},
      {{0}, E_FAIL},
      {{-2147024891, QERR_STACKTRACE}, static_cast<HRESULT>(0x80070005)},
      {{-2147024891, 1010, QERR_STACKTRACE}, E_FAIL},
  };
  for (const Case& c : cases) {
    CQException e;
    for (int code : c.codes) e.AddEntry(_T("d"), code, QFILE, 1, _T("F"));
    EXPECT_EQ(e.GetHResult(), c.expected) << c.codes.size();
  }
}

TEST(QException, RoundTripKeepsEntriesValuesAndTextForm) {
  CQException e = AccessDenied();
  e.AddValue(_T("Filename"), _T("C:\\a&b <c>.txt"));
  e.AddValue(_T("Count"), -3);
  e.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, QFILEUTILITIES, 1422, _T("CQFileUtilities::WriteTextFile"));
  e.AddEntry(_T(""), QERR_STACKTRACE, QFILE, 9, _T("X::Y"));

  CQException once;
  once.SetXML(Xml(e));
  CQException twice;
  twice.SetXML(Xml(once));
  EXPECT_EQ(ErrorEntriesOf(once), ErrorEntriesOf(e));
  EXPECT_EQ(ErrorEntriesOf(twice), ErrorEntriesOf(e));
  EXPECT_EQ(Description(twice), Description(e));
  EXPECT_EQ(twice.GetHResult(), e.GetHResult());
  // A rebuilt exception keeps stacking.
  twice.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, QFILE, 10, _T("Z"));
  EXPECT_EQ(ErrorEntriesOf(twice).size(), 4u);
}

TEST(QException, CopiesAreDeepAndKeepOnlyEntries) {
  CQException original = AccessDenied();
  CQException copy(original);
  copy.AddValue(_T("Extra"), _T("1"));
  EXPECT_EQ(ErrorEntriesOf(original).size(), 1u);
  EXPECT_EQ(ErrorEntriesOf(original)[0].children.size(), 5u);
  EXPECT_EQ(ErrorEntriesOf(copy)[0].children.size(), 6u);

  CQException fromXml;
  fromXml.SetXML(_T("<error><!--c--><errorentry><description>d</description><errorcode>5</errorcode></errorentry></error>"));
  EXPECT_EQ(Xml(CQException(fromXml)),
            _T("\r\n<error>\r\n\t<errorentry>\r\n\t\t<description>d</description>\r\n\t\t")
            _T("<errorcode>5</errorcode>\r\n\t</errorentry>\r\n</error>"));
}

TEST(QException, TextThatIsNotXmlLeavesNoEntries) {
  for (LPCWSTR text : {_T(""), _T("no markup"), static_cast<LPCWSTR>(nullptr)}) {
    CQException e = AccessDenied();
    e.SetXML(text);
    EXPECT_TRUE(ErrorEntriesOf(e).empty());
    EXPECT_EQ(e.GetHResult(), 0);
    EXPECT_EQ(Description(e), _T("\nStack trace:\n"));
  }
}

TEST(QException, CutXmlKeepsTheEntriesReadBeforeTheCut) {
  CQException e = AccessDenied();
  e.AddEntry(_T("second"), 2, QFILE, 2, _T("G"));
  const CQWString xml = Xml(e);
  CQException cut;
  cut.SetXML(xml.substr(0, xml.find(_T("second"))));
  ASSERT_EQ(ErrorEntriesOf(cut).size(), 2u);
  EXPECT_EQ(ErrorEntriesOf(cut)[0], ErrorEntriesOf(e)[0]);
  // The cut entry has no code, so the first one still decides.
  EXPECT_EQ(cut.GetHResult(), static_cast<HRESULT>(0x80070005));
}

}  // namespace
