// Environment variables and their expansion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "qcompat/kernel/kernel.h"

namespace {

// Sets (or, with no value, removes) a variable for one test and puts the old state back.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::u16string Expand(const std::u16string& text) {
  WCHAR buffer[512];
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer, 512);
  EXPECT_GT(needed, 0u);
  EXPECT_EQ(needed, std::char_traits<char16_t>::length(buffer) + 1);
  return buffer;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

TEST(ExpandEnvironmentStrings, ReplacesKnownReferencesAndLeavesTheRest) {
  EnvVar a("KT_ALPHA", "alpha"), empty("KT_EMPTY", ""), unknown("KT_UNKNOWN", std::nullopt);
  struct Case {
    std::u16string source;
    std::u16string expanded;
  };
  const std::vector<Case> cases = {
      {u"plain text", u"plain text"},
      {u"%KT_ALPHA%", u"alpha"},
      {u"x%KT_ALPHA%y%KT_ALPHA%z", u"xalphayalphaz"},
      {u"%kt_alpha%", u"alpha"},  // names match without regard to case, as on the platform
      {u"%KT_UNKNOWN%", u"%KT_UNKNOWN%"},
      {u"[%KT_EMPTY%]", u"[]"},
      {u"100%", u"100%"},
      {u"%%", u"%%"},
      {u"50% of %KT_ALPHA%", u"50% of alpha"},  // a lone '%' does not swallow the reference after it
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Narrow(Expand(c.source)), Narrow(c.expanded)) << Narrow(c.source);
}

TEST(ExpandEnvironmentStrings, TempAndTmpAreTheTemporaryDirectoryWhenUnset) {
  struct Case {
    std::optional<std::string> tmp, temp, tmpdir;
    std::u16string expanded;
  };
  const std::string own = "/tmp/qcompat-" + std::to_string(::geteuid());  // without XDG_RUNTIME_DIR
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "/var/kt-tmpdir/", u"/var/kt-tmpdir\\app.log|/var/kt-tmpdir"},
      {std::nullopt, std::nullopt, std::nullopt, Widen(own + "\\app.log|" + own)},
      {"/kt-tmp", std::nullopt, "/ignored", u"/kt-tmp\\app.log|/kt-tmp"},
      {std::nullopt, "/kt-temp", std::nullopt, u"/kt-temp\\app.log|/kt-temp"},
  };
  EnvVar runtime("XDG_RUNTIME_DIR", std::nullopt);
  for (const Case& c : cases) {
    EnvVar tmp("TMP", c.tmp), temp("TEMP", c.temp), tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(Narrow(Expand(u"%TEMP%\\app.log|%TMP%")), Narrow(c.expanded));
  }
}

TEST(ExpandEnvironmentStrings, TooSmallABufferGetsTheNeededSizeAndNoTruncatedText) {
  EnvVar a("KT_ALPHA", "alpha");
  WCHAR buffer[8] = u"garbage";
  EXPECT_EQ(ExpandEnvironmentStringsW(u"x%KT_ALPHA%x", buffer, 7), 8u);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(ExpandEnvironmentStringsW(u"x%KT_ALPHA%x", nullptr, 0), 8u);
  EXPECT_EQ(ExpandEnvironmentStringsW(u"x%KT_ALPHA%x", buffer, 8), 8u);
  EXPECT_EQ(Narrow(buffer), "xalphax");
}

TEST(EnvironmentVariable, ReadsWithThePlatformsSizeRules) {
  EnvVar a("KT_ALPHA", "alpha"), missing("KT_MISSING", std::nullopt);
  WCHAR buffer[16];
  EXPECT_EQ(GetEnvironmentVariableW(u"KT_ALPHA", buffer, 16), 5u);
  EXPECT_EQ(Narrow(buffer), "alpha");
  EXPECT_EQ(GetEnvironmentVariableW(u"KT_ALPHA", buffer, 5), 6u);  // needed, with the NUL
  EXPECT_EQ(GetEnvironmentVariableW(u"kt_Alpha", buffer, 16), 5u);
  EXPECT_EQ(GetEnvironmentVariableW(u"KT_MISSING", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST(EnvironmentVariable, SetAndRemoveKeepOneVariableWhateverTheCase) {
  EnvVar a("KT_SET", "old");
  ASSERT_TRUE(SetEnvironmentVariableW(u"kt_set", u"new"));
  EXPECT_STREQ(std::getenv("KT_SET"), "new");
  EXPECT_EQ(std::getenv("kt_set"), nullptr);
  ASSERT_TRUE(SetEnvironmentVariableW(u"KT_SET", nullptr));
  EXPECT_EQ(std::getenv("KT_SET"), nullptr);
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
