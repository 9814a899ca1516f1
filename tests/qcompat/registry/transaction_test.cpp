// RegistryTransaction: several registry calls of a thread made one transaction per hive.
#include "qcompat/registry/internal/transaction.h"

#include "registry_fixture.h"

using regtest::Key;
using regtest::RegistryTest;
using regtest::Utf16Bytes;
using testsupport::KeyExists;

namespace {

class RegistryTransactionTest : public RegistryTest {
 protected:
  // Changes in both the user's and the machine's hive, one of them a deletion.
  void ChangeBothHives() {
    EXPECT_EQ(Set(Create(HKEY_CURRENT_USER, u"Software\\Scoped").Get(), u"v", REG_SZ, Utf16Bytes(u"new")),
              ERROR_SUCCESS);
    Create(HKEY_LOCAL_MACHINE, u"Software\\Scoped");
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Existing"), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Scoped")) << "the thread sees its own changes";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Existing"));
  }
  void SetUp() override { Create(HKEY_CURRENT_USER, u"Software\\Existing"); }
};

TEST_F(RegistryTransactionTest, WithoutCommitEveryHiveIsAsBefore) {
  {
    qcompat::registry::RegistryTransaction transaction;
    ChangeBothHives();
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Scoped"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Scoped"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Existing"));
}

TEST_F(RegistryTransactionTest, CommitKeepsTheChangesOfEveryHive) {
  {
    qcompat::registry::RegistryTransaction transaction;
    ChangeBothHives();
    EXPECT_EQ(transaction.Commit(), ERROR_SUCCESS);
  }
  EXPECT_EQ(testsupport::StringValue(HKEY_CURRENT_USER, u"Software\\Scoped", u"v"), u"new");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Scoped"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Existing"));
  EXPECT_EQ(Set(Create(HKEY_CURRENT_USER, u"Software\\After").Get(), u"v", REG_SZ, Utf16Bytes(u"x")), ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\After")) << "after the scope, calls stand on their own";
}

TEST_F(RegistryTransactionTest, RefusedCallLeavesTheScopeAndItsEarlierChanges) {
  qcompat::registry::RegistryTransaction transaction;
  Create(HKEY_CURRENT_USER, u"Software\\Before");
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software"), ERROR_ACCESS_DENIED);
  Create(HKEY_CURRENT_USER, u"Software\\AfterRefusal");
  ASSERT_EQ(transaction.Commit(), ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Before"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\AfterRefusal"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Classes"));
}

TEST_F(RegistryTransactionTest, InnerScopeJoinsTheOuterOne) {
  {
    qcompat::registry::RegistryTransaction outer;
    {
      qcompat::registry::RegistryTransaction inner;
      Create(HKEY_CURRENT_USER, u"Software\\Inner");
      EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Inner"));
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Inner")) << "the outer scope was not committed";
}

}  // namespace
