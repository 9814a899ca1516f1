// Kernel object names: what a name maps to, which object a name finds, and who may open it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel_test_util.h"
#include "qcompat/kernel/kernel.h"
#include "support/kernel_object_cleanup.h"
#include "support/other_account.h"

using kerneltest::FormSecurity;
using kerneltest::MutexForm;
using kerneltest::ObjectName;
using kerneltest::ScopedHandle;
using kerneltest::StorageName;

namespace {

// Builds the descriptor a caller makes to let everyone synchronise with and release a mutex.
struct WorldDescriptor {
  explicit WorldDescriptor(DWORD world_mask) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    EXPECT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid));
    EXPECT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(reinterpret_cast<PACL>(acl), ACL_REVISION, world_mask, sid));
    EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl), FALSE));
    attributes = {sizeof(SECURITY_ATTRIBUTES), &sd, FALSE};
  }
  ~WorldDescriptor() { FreeSid(sid); }
  PSID sid = nullptr;
  alignas(DWORD) BYTE acl[64];
  SECURITY_DESCRIPTOR sd;
  SECURITY_ATTRIBUTES attributes;
};

std::string StoragePath(const std::u16string& name) { return "/dev/shm" + StorageName(name); }

mode_t ModeOf(const ObjectName& name) {
  const std::string path = StoragePath(name.wide());
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The same test name in the account's own namespace ("Local\\..." for "Global\\...").
std::u16string LocalName(const ObjectName& name) { return u"Local\\" + name.wide().substr(7); }

class NamedMutexForms : public ::testing::TestWithParam<MutexForm> {
 protected:
  HANDLE Create(LPCWSTR name, BOOL initialOwner = FALSE) {
    return CreateMutexW(security_.get(), initialOwner, name);
  }
  FormSecurity security_{GetParam().openToOthers};
};

}  // namespace

TEST(KernelObjectStorageName, MapsNamesToSafeSharedMemoryNames) {
  struct Case {
    std::u16string name;
    std::string storage;
  };
  const std::string local = "/qcompat.u" + std::to_string(::geteuid()) + ".";
  const std::vector<Case> cases = {
      {u"Global\\C__LOGS_APP_LOG", "/qcompat.k.C__LOGS_APP_LOG"},
      {u"Local\\C__LOGS_APP_LOG", local + "C__LOGS_APP_LOG"},  // the account's own namespace
      {u"plain-name.1", local + "plain-name.1"},                // as Local, like the session's
      {u"Global\\Case", "/qcompat.k.Case"},
      {u"Global\\case", "/qcompat.k.case"},                     // case-sensitive
      {u"Global\\a/b\\c d%", "/qcompat.k.a%2Fb%5Cc%20d%25"},    // no separator survives
      {u"global\\x", local + "global%5Cx"},                     // only the exact prefixes
      {u"Global\\..", "/qcompat.k..."},
      {u"Global\\\u00e9\u00b2", "/qcompat.k.%C3%A9%C2%B2"},
  };
  for (const Case& c : cases) EXPECT_EQ(StorageName(c.name), c.storage) << c.storage;
}

TEST(KernelObjectStorageName, LongNamesAreShortenedWithAHashAndStayDistinct) {
  const std::u16string a = u"Global\\" + std::u16string(250, u'\u00e9') + u"a";
  const std::u16string b = u"Global\\" + std::u16string(250, u'\u00e9') + u"b";
  const std::string sa = StorageName(a), sb = StorageName(b);
  EXPECT_LE(sa.size(), 256u);  // '/' and a file name of at most 255 bytes
  EXPECT_NE(sa, sb);
  EXPECT_NE(sa.find('~'), std::string::npos);
}

TEST(KernelObjectStorageName, RefusesNamesNoObjectCanHave) {
  char buffer[300];
  EXPECT_EQ(QCompatGetKernelObjectStorageName(u"Global\\", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  const std::u16string too_long(MAX_PATH + 1, u'x');
  EXPECT_EQ(QCompatGetKernelObjectStorageName(too_long.c_str(), buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_P(NamedMutexForms, CreatingAnExistingNameReturnsItWithAlreadyExists) {
  ObjectName name("exists");
  ScopedHandle first(Create(name.w(), TRUE));
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The initial ownership asked for by the second caller is ignored: the creator decided.
  ScopedHandle second(Create(name.w(), TRUE));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Both handles are one mutex, owned (recursively) by this thread since the first creation.
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(second.get()));
  EXPECT_TRUE(ReleaseMutex(first.get()));
  EXPECT_FALSE(ReleaseMutex(first.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(NamedMutex, LocalNamesAreTheAccountsOwnAndGlobalOnesTheMachines) {
  ObjectName name("prefix");
  const std::u16string local = LocalName(name), plain = name.wide().substr(7);
  const testsupport::ScopedKernelObjectName cleanup(local.c_str());
  ScopedHandle global(CreateMutexW(nullptr, FALSE, name.w()));
  ASSERT_TRUE(global);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, local.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  ScopedHandle mine(CreateMutexW(nullptr, FALSE, local.c_str()));
  ASSERT_TRUE(mine);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // not the global one
  ScopedHandle unprefixed(OpenMutexW(SYNCHRONIZE, FALSE, plain.c_str()));
  EXPECT_TRUE(unprefixed);  // a name without prefix is in the account's namespace too
}

TEST(NamedMutex, ObjectAnotherAccountPlantedUnderALocalNameIsRefused) {
  KEVENT_SKIP_UNLESS_ROOT();
  // Planted: made under this account's name, then given to the other account, as if it had made it.
  ObjectName name("planted");
  const std::u16string local = LocalName(name);
  const testsupport::ScopedKernelObjectName cleanup(local.c_str());
  kerneltest::FormSecurity everyone(true);
  { ScopedHandle made(CreateMutexW(everyone.get(), FALSE, local.c_str())); }
  ASSERT_EQ(::chown(StoragePath(local).c_str(), testsupport::kOtherUid, testsupport::kOtherGid), 0);

  EXPECT_EQ(CreateMutexW(everyone.get(), FALSE, local.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, local.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(NamedMutex, PrivateObjectOfAnotherAccountIsRefusedEvenToRoot) {
  KEVENT_SKIP_UNLESS_ROOT();
  // Its memory is the other account's to rewrite, exclusion and all.
  ObjectName name("private");
  { ScopedHandle made(CreateMutexW(nullptr, FALSE, name.w())); }
  ASSERT_EQ(::chown(StoragePath(name.wide()).c_str(), testsupport::kOtherUid, testsupport::kOtherGid), 0);

  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(NamedMutex, OpeningAMissingNameFailsWithFileNotFound) {
  ObjectName name("missing");
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_P(NamedMutexForms, NameHeldByAnotherKindIsRefusedWithInvalidHandle) {
  ObjectName event_name("event"), mutex_name("mutex");
  ScopedHandle event(CreateEventW(security_.get(), TRUE, FALSE, event_name.w()));
  ScopedHandle mutex(Create(mutex_name.w()));
  ASSERT_TRUE(event && mutex);
  EXPECT_EQ(Create(event_name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, event_name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateEventW(security_.get(), FALSE, FALSE, mutex_name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(NamedMutex, ForeignSharedMemoryUnderTheNameIsRefused) {
  ObjectName name("foreign");
  const std::string storage = StorageName(name.wide());
  const int fd = ::shm_open(storage.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 100), 0);  // not our layout
  ::close(fd);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_P(NamedMutexForms, HandleWithoutSynchronizeCannotWaitAndWithoutModifyStateCannotRelease) {
  ObjectName name("rights");
  ScopedHandle owner(Create(name.w()));
  ScopedHandle modify_only(OpenMutexW(MUTEX_MODIFY_STATE, FALSE, name.w()));
  ScopedHandle sync_only(OpenMutexW(SYNCHRONIZE, FALSE, name.w()));
  ASSERT_TRUE(owner && modify_only && sync_only);

  EXPECT_EQ(WaitForSingleObject(modify_only.get(), 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(WaitForSingleObject(sync_only.get(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(ReleaseMutex(sync_only.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(ReleaseMutex(modify_only.get()));  // ownership is the thread's, not the handle's
}

INSTANTIATE_TEST_SUITE_P(Forms, NamedMutexForms, ::testing::ValuesIn(kerneltest::kMutexForms),
                         [](const auto& info) { return std::string(info.param.openToOthers ? "OpenToOthers" : "Private"); });

TEST(NamedMutex, UnnamedMutexCreatedWithLimitedRightsHonoursThem) {
  ScopedHandle mutex(CreateMutexExW(nullptr, nullptr, 0, SYNCHRONIZE));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(NamedMutex, WorldDaclGrantsOpenersOnlyWhatItAllows) {
  // The shared mutex of several accounts: everyone may synchronise and release, nothing more.
  ObjectName name("world");
  WorldDescriptor world(SYNCHRONIZE | MUTEX_MODIFY_STATE);
  ScopedHandle creator(CreateMutexExW(&world.attributes, name.w(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
  ASSERT_TRUE(creator);
  EXPECT_EQ(ModeOf(name), 0666u);

  ScopedHandle same_rights(CreateMutexExW(&world.attributes, name.w(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
  EXPECT_TRUE(same_rights);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.w()), nullptr);  // asks for MUTEX_ALL_ACCESS
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenMutexW(GENERIC_ALL, FALSE, name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Generic rights map onto the mutex's own: reading it is querying (= modifying) its state, and
  // its owner may read its security.
  ScopedHandle generic(OpenMutexW(GENERIC_READ | SYNCHRONIZE, FALSE, name.w()));
  EXPECT_TRUE(generic);
}

TEST(NamedObjectSecurity, DescriptorDecidesTheFileMode) {
  struct Case {
    const char* what;
    int dacl;  // 0: no descriptor, 1: null DACL, 2: empty DACL, 3: world entry, 4: world denied first
    mode_t mode;
  };
  const Case cases[] = {
      {"none", 0, 0600}, {"null", 1, 0666}, {"empty", 2, 0600}, {"world", 3, 0666}, {"denied", 4, 0600},
  };
  const mode_t old_umask = ::umask(022);  // the mode must not depend on it
  for (const Case& c : cases) {
    ObjectName name(c.what);
    PSID sid = nullptr;
    alignas(DWORD) BYTE acl[64];
    SECURITY_DESCRIPTOR sd;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    DWORD sid_size = SECURITY_MAX_SID_SIZE;
    BYTE sid_buffer[SECURITY_MAX_SID_SIZE];
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, sid_buffer, &sid_size));
    sid = sid_buffer;
    if (c.dacl > 0) {
      ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
      PACL dacl = nullptr;
      if (c.dacl >= 2) {
        dacl = reinterpret_cast<PACL>(acl);
        ASSERT_TRUE(InitializeAcl(dacl, sizeof acl, ACL_REVISION));
        if (c.dacl == 4) {
          ASSERT_TRUE(AddAccessDeniedAce(dacl, ACL_REVISION, SYNCHRONIZE | MUTEX_MODIFY_STATE, sid));
        }
        if (c.dacl >= 3) {
          ASSERT_TRUE(AddAccessAllowedAce(dacl, ACL_REVISION, SYNCHRONIZE | MUTEX_MODIFY_STATE, sid));
        }
      }
      ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, dacl, FALSE));
      attributes.lpSecurityDescriptor = &sd;
    }
    ScopedHandle mutex(CreateMutexW(&attributes, FALSE, name.w()));
    ASSERT_TRUE(mutex) << c.what;
    EXPECT_EQ(ModeOf(name), c.mode) << c.what;
  }
  ::umask(old_umask);
}

TEST(NamedEvent, HandlesOfOneNameShareTheEvent) {
  ObjectName name("shared-event");
  ScopedHandle setter(CreateEventW(nullptr, FALSE, FALSE, name.w()));
  ScopedHandle waiter(OpenEventW(SYNCHRONIZE, FALSE, name.w()));
  ASSERT_TRUE(setter && waiter);
  EXPECT_EQ(WaitForSingleObject(waiter.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(SetEvent(setter.get()));
  EXPECT_EQ(WaitForSingleObject(waiter.get(), 1000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(setter.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto-reset
  EXPECT_FALSE(SetEvent(waiter.get()));  // opened without EVENT_MODIFY_STATE
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}
