#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qcompat/eventlog/internal/insertstrings.h"

namespace {

struct Insertion {
  const char* what;
  std::u16string message;
  std::vector<std::u16string> strings;
  std::u16string expected;
};

void PrintTo(const Insertion& c, std::ostream* os) { *os << c.what; }

class InsertStrings : public ::testing::TestWithParam<Insertion> {};

TEST_P(InsertStrings, RendersAsAnEventViewerDoes) {
  EXPECT_EQ(qcompat::eventlog::InsertStrings(GetParam().message, GetParam().strings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InsertStrings,
    ::testing::Values(
        Insertion{"the message file's one message", u"%1\r\n", {u"line one\nline two"}, u"line one\nline two\r\n"},
        Insertion{"inserts in any order, used twice", u"%2 then %1 and %2", {u"a", u"b"}, u"b then a and b"},
        Insertion{"two-digit inserts", u"[%10][%1]", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"ten"},
                  u"[ten][1]"},
        Insertion{"at most two digits", u"%123", {u"one", u"two", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"TWELVE"},
                  u"TWELVE3"},
        Insertion{"a printf format after the number is dropped", u"<%1!s!> <%2!d!>", {u"x", u"7"}, u"<x> <7>"},
        Insertion{"an unclosed format stays text", u"%1!s", {u"x"}, u"x!s"},
        Insertion{"an insert without its string stays", u"%1 and %3", {u"one"}, u"one and %3"},
        Insertion{"escapes", u"100%% %n%r%t% %.%!", {}, u"100% \r\n\r\t .!"},
        Insertion{"%0 ends the text", u"kept%0dropped %1", {u"x"}, u"kept"},
        Insertion{"an unknown or final percent stays", u"%q is 50%", {}, u"%q is 50%"},
        Insertion{"inserted text is not scanned again", u"%1", {u"%2 %n %%"}, u"%2 %n %%"},
        Insertion{"%00 ends the text too", u"a%00b", {}, u"a"},
        Insertion{"no inserts at all", u"plain", {u"unused"}, u"plain"}));

}  // namespace
