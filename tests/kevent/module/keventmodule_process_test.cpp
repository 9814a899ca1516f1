// The module as a separate client process uses it (kevent_module_client.cpp): registered,
// created by ProgID, delivering to an inner listener's outer client, unloaded and unregistered,
// after which the classes' part of the registry holds exactly what it held before, but for the
// key AppID, which unregistration keeps.
#include <gtest/gtest.h>

#include <chrono>

#include "module_fixture.h"
#include "qcompat/atl/registry_snapshot.h"
#include "support/captured_process.h"

namespace {

using namespace keventmoduletest;

class ModuleProcess : public ModuleTest {};

TEST_F(ModuleProcess, AClientRegistersUsesAndUnregistersLeavingTheRegistryAsItWas) {
  // Classes of another server are there before, so that the client's work has to leave them be.
  ASSERT_EQ(CallEntry(ItemsModulePath(), "DllRegisterServer"), S_OK);
  const atltest::Snapshot before = atltest::SnapshotOf(HKEY_CLASSES_ROOT, _T(""));
  ASSERT_FALSE(atltest::KeyExists(HKEY_CLASSES_ROOT, _T("AppID")));

  const testsupport::ProcessResult client =
      testsupport::RunCaptured({KEVENT_MODULE_CLIENT_PATH}, std::string(), std::chrono::seconds(120));
  EXPECT_FALSE(client.timedOut);
  EXPECT_EQ(client.exitCode, 0) << client.out << client.err;
  EXPECT_NE(client.out.find("[  PASSED  ] 1 test."), std::string::npos) << client.out;

  atltest::Snapshot expected = before;
  expected[_T("AppID")] = {};
  EXPECT_EQ(atltest::SnapshotOf(HKEY_CLASSES_ROOT, _T("")), expected);
  // What the client's component logged: the two numbers, which are no objects.
  EXPECT_EQ(Messages(),
            std::vector<std::string>(2, "IKEventListener::OnEvent was called with wrong parameter VARIANT type"));
}

}  // namespace
