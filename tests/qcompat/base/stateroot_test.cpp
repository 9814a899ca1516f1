// The state root: how it is named, which roots are refused as out of this account's hands, and how
// a refusal surfaces.
#include "qcompat/base/internal/stateroot.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qcompat/eventlog/eventlog.h"
#include "qcompat/eventlog/internal/eventrecords.h"
#include "qcompat/registry/registry.h"
#include "support/other_account.h"
#include "support/registry_values.h"
#include "support/temp_state.h"

namespace fs = std::filesystem;

namespace {

using Env = std::optional<std::string>;

// Sets (or, with no value, removes) a variable for the scope.
class EnvVar {
 public:
  EnvVar(const char* name, const Env& value) : scoped_(name, value.value_or("")) {
    if (!value) ::unsetenv(name);
  }

 private:
  testsupport::ScopedEnv scoped_;
};

std::string AccountHome() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

void MakeFolder(const fs::path& folder, mode_t mode) {
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

struct Verdict {
  DWORD error;
  std::string reason;
};

Verdict CheckRoot(const fs::path& root) {
  const testsupport::ScopedEnv named("QCOMPAT_ROOT", root.string());
  std::string checked, reason;
  const DWORD error = qcompat::CheckStateRoot(checked, reason);
  EXPECT_EQ(checked, root.string());
  return {error, reason};
}

// Each case builds a layout below its own folder and names root = <case>/mid/root.
struct LayoutCase {
  const char* what;
  std::function<void(const fs::path& mid, const fs::path& root)> build;
  const char* refusal;  // the reason after the root's name, "" when it is accepted; <case>, <mid>, <root> stand
                        // for those folders
};

std::string Expected(std::string text, const fs::path& mid, const fs::path& root) {
  const std::pair<std::string, fs::path> names[] = {{"<case>", mid.parent_path()}, {"<mid>", mid}, {"<root>", root}};
  for (const auto& [name, path] : names) {
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), path.string());
  }
  return text;
}

class StateRoot : public testsupport::StateTest {
 protected:
  void CheckLayouts(const std::vector<LayoutCase>& cases) {
    int n = 0;
    for (const LayoutCase& c : cases) {
      const fs::path mid = root().path() / ("case-" + std::to_string(n++)) / "mid", stateRoot = mid / "root";
      MakeFolder(mid, 0700);
      c.build(mid, stateRoot);
      const Verdict verdict = CheckRoot(stateRoot);
      if (!*c.refusal) {
        EXPECT_EQ(verdict.error, static_cast<DWORD>(ERROR_SUCCESS)) << c.what << ": " << verdict.reason;
        continue;
      }
      EXPECT_EQ(verdict.error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
      EXPECT_EQ(verdict.reason, "the state root " + stateRoot.string() + " is refused: " +
                                    Expected(c.refusal, mid, stateRoot))
          << c.what;
    }
  }
};

TEST_F(StateRoot, IsNamedByTheEnvironmentAndWithoutHomeByTheAccountDatabase) {
  struct Case {
    Env root, xdg, home;
    std::string expected;
  };
  const std::string accountRoot = AccountHome() + "/.local/state/qcompat";
  const std::vector<Case> cases = {
      {"/kt/named", "/kt/xdg", "/kt/home", "/kt/named"},
      {std::nullopt, "/kt/xdg", "/kt/home", "/kt/xdg/qcompat"},
      {"", "", "/kt/home", "/kt/home/.local/state/qcompat"},  // an empty variable counts as unset
      {std::nullopt, std::nullopt, std::nullopt, accountRoot},
      {"", "", "", accountRoot},
  };
  for (const Case& c : cases) {
    EnvVar root("QCOMPAT_ROOT", c.root), xdg("XDG_STATE_HOME", c.xdg), home("HOME", c.home);
    std::string named, reason;
    qcompat::CheckStateRoot(named, reason);
    EXPECT_EQ(named, c.expected) << reason;
  }
}

TEST_F(StateRoot, RefusedRootFailsEveryCallThatNeedsItAndSaysWhy) {
  const fs::path stateRoot = root().path() / "root";
  ASSERT_EQ(::chmod(root().path().c_str(), 0777), 0);

  CQRegKey key;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\KEventTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.ResetAndGetAddressOf(), nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, key.ResetAndGetAddressOf()),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegisterEventSourceW(nullptr, u"KEventTest"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  std::vector<qcompat::eventlog::EventRecord> records;
  EXPECT_EQ(qcompat::eventlog::ReadEventRecords({}, records), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_FALSE(fs::exists(stateRoot));
  EXPECT_NE(DebugOutput().find("qcompat: the state root " + stateRoot.string() + " is refused: " +
                               root().path().string() + " may be written by other accounts (mode 0777)\n"),
            std::string::npos)
      << DebugOutput();
  ::chmod(root().path().c_str(), 0700);
}

TEST_F(StateRoot, FoldersOthersMayWriteAreRefusedUnlessStickyOnTheWay) {
  CheckLayouts({
      {"missing root below private folders", [](const fs::path&, const fs::path&) {}, ""},
      {"group may write on the way", [](const fs::path& mid, const fs::path&) { MakeFolder(mid, 0770); },
       "<mid> may be written by other accounts (mode 0770)"},
      {"everyone may write on the way", [](const fs::path& mid, const fs::path&) { MakeFolder(mid, 0777); },
       "<mid> may be written by other accounts (mode 0777)"},
      {"sticky shared folder on the way",
       [](const fs::path& mid, const fs::path& root) {
         MakeFolder(mid, 01777);
         MakeFolder(root, 0700);
       },
       ""},
      {"root others may read", [](const fs::path&, const fs::path& root) { MakeFolder(root, 0755); }, ""},
      {"root the group may write", [](const fs::path&, const fs::path& root) { MakeFolder(root, 0770); },
       "<root> may be written by other accounts (mode 0770)"},
      {"sticky shared root", [](const fs::path&, const fs::path& root) { MakeFolder(root, 01777); },
       "<root> may be written by other accounts (mode 1777)"},
      {"link of this account to a private folder",
       [](const fs::path& mid, const fs::path& root) {
         MakeFolder(mid.parent_path() / "real", 0700);
         fs::remove(mid);
         fs::create_directory_symlink(mid.parent_path() / "real", mid);
         MakeFolder(root, 0700);
       },
       ""},
      {"link of this account to a folder others may write",
       [](const fs::path& mid, const fs::path&) {
         MakeFolder(mid.parent_path() / "real", 0777);
         fs::remove(mid);
         fs::create_directory_symlink("real", mid);
       },
       "<case>/real may be written by other accounts (mode 0777)"},
  });
}

TEST_F(StateRoot, FoldersAndLinksOfAnotherAccountAreRefused) {
  KEVENT_SKIP_UNLESS_ROOT();
  auto giveAway = [](const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), testsupport::kOtherUid, testsupport::kOtherGid), 0) << path;
  };
  CheckLayouts({
      {"folder of another account on the way", [&](const fs::path& mid, const fs::path&) { giveAway(mid); },
       "<mid> belongs to another account (uid 65534)"},
      {"root of another account",
       [&](const fs::path&, const fs::path& root) {
         MakeFolder(root, 0700);
         giveAway(root);
       },
       "<root> belongs to another account (uid 65534)"},
      {"sticky shared folder of another account",
       [&](const fs::path& mid, const fs::path&) {
         MakeFolder(mid, 01777);
         giveAway(mid);
       },
       "<mid> belongs to another account (uid 65534)"},
      {"link of another account on the way",
       [&](const fs::path& mid, const fs::path&) {
         MakeFolder(mid.parent_path() / "real", 0700);
         fs::remove(mid);
         fs::create_directory_symlink(mid.parent_path() / "real", mid);
         giveAway(mid);
       },
       "the symbolic link <mid> belongs to another account (uid 65534)"},
  });
}

TEST_F(StateRoot, MissingFoldersAreMadeForThisAccountAlone) {
  const fs::path top = root().path() / "made", stateRoot = top / "below" / "root";
  const testsupport::ScopedEnv named("QCOMPAT_ROOT", stateRoot.string());
  CQRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\KEventTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.ResetAndGetAddressOf(), nullptr),
            ERROR_SUCCESS);
  for (const fs::path& folder : {top, top / "below", stateRoot}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    EXPECT_EQ(st.st_uid, ::geteuid()) << folder;
  }
}

}  // namespace
