// Machine-wide names: what a name maps to, which object a name finds, and who may open it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel_test_util.h"
#include "qcompat/kernel/kernel.h"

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

mode_t ModeOf(const ObjectName& name) {
  const std::string path = "/dev/shm" + StorageName(name.wide());
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

}  // namespace

TEST(KernelObjectStorageName, MapsNamesToSafeSharedMemoryNames) {
  struct Case {
    std::u16string name;
    std::string storage;
  };
  const std::vector<Case> cases = {
      {u"Global\\C__LOGS_APP_LOG", "/qcompat.k.C__LOGS_APP_LOG"},
      {u"Local\\C__LOGS_APP_LOG", "/qcompat.k.C__LOGS_APP_LOG"},  // one namespace
      {u"plain-name.1", "/qcompat.k.plain-name.1"},
      {u"Case", "/qcompat.k.Case"},
      {u"case", "/qcompat.k.case"},                               // case-sensitive
      {u"a/b\\c d%", "/qcompat.k.a%2Fb%5Cc%20d%25"},              // no separator survives
      {u"global\\x", "/qcompat.k.global%5Cx"},                    // only the exact prefixes
      {u"..", "/qcompat.k..."},
      {u"\u00e9\u00b2", "/qcompat.k.%C3%A9%C2%B2"},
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

TEST(NamedMutex, CreatingAnExistingNameReturnsItWithAlreadyExists) {
  ObjectName name("exists");
  ScopedHandle first(CreateMutexW(nullptr, TRUE, name.w()));
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The initial ownership asked for by the second caller is ignored: the creator decided.
  ScopedHandle second(CreateMutexW(nullptr, TRUE, name.w()));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Both handles are one mutex, owned (recursively) by this thread since the first creation.
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(second.get()));
  EXPECT_TRUE(ReleaseMutex(first.get()));
  EXPECT_FALSE(ReleaseMutex(first.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(NamedMutex, GlobalAndLocalPrefixesNameTheSameObject) {
  ObjectName name("prefix");
  ScopedHandle global(CreateMutexW(nullptr, FALSE, name.w()));
  const std::u16string local = u"Local\\" + name.wide().substr(7);
  ScopedHandle opened(OpenMutexW(SYNCHRONIZE, FALSE, local.c_str()));
  EXPECT_TRUE(opened);
}

TEST(NamedMutex, OpeningAMissingNameFailsWithFileNotFound) {
  ObjectName name("missing");
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(NamedMutex, NameHeldByAnotherKindIsRefusedWithInvalidHandle) {
  ObjectName event_name("event"), mutex_name("mutex");
  ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, event_name.w()));
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name.w()));
  ASSERT_TRUE(event && mutex);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, event_name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, event_name.w()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, mutex_name.w()), nullptr);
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

TEST(NamedMutex, HandleWithoutSynchronizeCannotWaitAndWithoutModifyStateCannotRelease) {
  ObjectName name("rights");
  ScopedHandle owner(CreateMutexW(nullptr, FALSE, name.w()));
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
