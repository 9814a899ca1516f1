// The module as the system uses it, across processes: qregsvr registers libkitems into the test's
// own state root with the keys a client finds the classes by, a separate client process creates
// and calls them and sees the module unloaded (kitems_client.cpp), and unregistering removes
// every key registration wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kitems.h"
#include "qcompat/atl/registry_snapshot.h"
#include "qlib/qutilitylib/qwstring.h"
#include "support/captured_process.h"
#include "support/temp_state.h"

namespace {

using testsupport::ProcessResult;

CQWString Braced(REFGUID rguid) {
  WCHAR sz[39] = {};
  StringFromGUID2(rguid, sz, 39);
  return sz;
}

CQWString Widen(const std::string& text) { return CQWString(text.begin(), text.end()); }

// Every key below HKEY_CLASSES_ROOT that registration writes, with its tree.
std::map<CQWString, atltest::Snapshot> RegisteredTrees() {
  std::map<CQWString, atltest::Snapshot> trees;
  for (const CQWString& key :
       {_T("CLSID\\") + Braced(CLSID_KItem), _T("CLSID\\") + Braced(CLSID_KEnum), CQWString(_T("KItemsLib.KItem")),
        CQWString(_T("KItemsLib.KItem.1")), CQWString(_T("KItemsLib.KEnum")), CQWString(_T("KItemsLib.KEnum.1")),
        _T("TypeLib\\") + Braced(LIBID_KItemsLib), _T("Interface\\") + Braced(IID_IKItem),
        _T("Interface\\") + Braced(IID_IKEnum), _T("Interface\\") + Braced(IID_IKObject)}) {
    trees[key] = atltest::SnapshotOf(HKEY_CLASSES_ROOT, key.c_str());
  }
  return trees;
}

class Module : public testsupport::StateTest {
 protected:
  static ProcessResult Run(const std::vector<std::string>& argv) {
    const ProcessResult r = testsupport::RunCaptured(argv, std::string(), std::chrono::seconds(120));
    EXPECT_FALSE(r.timedOut) << argv[0];
    return r;
  }
  static ProcessResult Qregsvr(bool bUnregister) {
    std::vector<std::string> argv{QREGSVR_PATH};
    if (bUnregister) argv.push_back("-u");
    argv.insert(argv.end(), {"-s", KITEMS_MODULE_PATH});
    return Run(argv);
  }
};

TEST_F(Module, RegistersBothClassesWithTheirProgIDsAndTheTypeLibrary) {
  const ProcessResult registered = Qregsvr(false);
  ASSERT_EQ(registered.exitCode, 0) << registered.err;
  const CQWString modulePath = Widen(std::filesystem::canonical(KITEMS_MODULE_PATH).string());
  for (const auto& [clsid, progID] :
       {std::pair{&CLSID_KItem, _T("KItemsLib.KItem")}, {&CLSID_KEnum, _T("KItemsLib.KEnum")}}) {
    const CQWString key = _T("CLSID\\") + Braced(*clsid);
    EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (key + _T("\\InprocServer32")).c_str(), nullptr), modulePath);
    EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (key + _T("\\InprocServer32")).c_str(), _T("ThreadingModel")),
              _T("Both"));
    EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (key + _T("\\ProgID")).c_str(), nullptr),
              CQWString(progID) + _T(".1"));
    EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (key + _T("\\VersionIndependentProgID")).c_str(), nullptr),
              progID);
    EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (key + _T("\\TypeLib")).c_str(), nullptr),
              Braced(LIBID_KItemsLib));
    EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (CQWString(progID) + _T("\\CurVer")).c_str(), nullptr),
              CQWString(progID) + _T(".1"));
    EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (CQWString(progID) + _T("\\CLSID")).c_str(), nullptr),
              Braced(*clsid));
  }
  const auto once = RegisteredTrees();
  for (const auto& [key, tree] : once) EXPECT_FALSE(tree.empty()) << testing::PrintToString(key);

  const ProcessResult again = Qregsvr(false);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(RegisteredTrees(), once) << "registering twice changes nothing";

  const ProcessResult unregistered = Qregsvr(true);
  ASSERT_EQ(unregistered.exitCode, 0) << unregistered.err;
  for (const auto& [key, tree] : RegisteredTrees()) EXPECT_TRUE(tree.empty()) << testing::PrintToString(key);
  EXPECT_TRUE(atltest::KeyExists(HKEY_CLASSES_ROOT, _T("CLSID")));
}

TEST_F(Module, IsCreatedCalledAndUnloadedByAnotherProcess) {
  const ProcessResult registered = Qregsvr(false);
  ASSERT_EQ(registered.exitCode, 0) << registered.err;
  const ProcessResult client = Run({KITEMS_CLIENT_PATH, KITEMS_MODULE_PATH});
  EXPECT_EQ(client.exitCode, 0) << client.out << client.err;
  EXPECT_NE(client.out.find("[  PASSED  ] 6 tests."), std::string::npos) << client.out;
}

// The client's verdict is only worth something if it fails when the classes are not there.
TEST_F(Module, ClientFailsWhenTheClassesAreNotRegistered) {
  const ProcessResult client = Run({KITEMS_CLIENT_PATH, KITEMS_MODULE_PATH, "--gtest_filter=*RoundTripKeeps*"});
  EXPECT_EQ(client.exitCode, 1);
  EXPECT_NE(client.out.find("CLSIDFromProgID"), std::string::npos) << client.out;
}

}  // namespace
