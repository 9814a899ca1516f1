// The whole COM road of a QLib module, across processes: qregsvr registers the round-trip server
// into the test's own state root, a separate client process creates, calls and unloads it (see
// comroundtrip_client.cpp for what it checks), then registering again changes nothing and
// unregistering leaves only what the script keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "comroundtrip.h"
#include "qcompat/atl/registry_snapshot.h"
#include "qlib/qutilitylib/qwstring.h"
#include "support/captured_process.h"
#include "support/temp_state.h"

namespace {

using testsupport::ProcessResult;

CQWString Widen(const std::string& text) {
  const int cch = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  CQWString wide(static_cast<size_t>(cch > 0 ? cch : 1), 0);
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), cch);
  wide.resize(wide.size() - 1);
  return wide;
}

CQWString Braced(REFGUID rguid) {
  WCHAR sz[39] = {};
  StringFromGUID2(rguid, sz, 39);
  return sz;
}

const CQWString kClassKey = _T("CLSID\\") + Braced(CLSID_RoundTrip);

// Every key below HKEY_CLASSES_ROOT the registration writes, with its tree.
std::map<CQWString, atltest::Snapshot> RegisteredTrees() {
  std::map<CQWString, atltest::Snapshot> trees;
  const CQWString keys[] = {kClassKey, ROUNDTRIP_PROGID, ROUNDTRIP_VERSIONLESS_PROGID,
                            _T("TypeLib\\") + Braced(LIBID_RoundTripLib), _T("Interface\\") + Braced(IID_IRoundTrip)};
  for (const CQWString& key : keys) {
    trees[key] = atltest::SnapshotOf(HKEY_CLASSES_ROOT, key.c_str());
  }
  return trees;
}

class ComRoundTrip : public testsupport::StateTest {
 protected:
  static ProcessResult Run(const std::vector<std::string>& argv) {
    const ProcessResult r = testsupport::RunCaptured(argv);
    EXPECT_FALSE(r.timedOut) << argv[0];
    return r;
  }
  static ProcessResult Qregsvr(std::vector<std::string> args) {
    args.insert(args.begin(), QREGSVR_PATH);
    args.push_back(ROUNDTRIP_MODULE_PATH);
    return Run(args);
  }
  static ProcessResult Client() { return Run({ROUNDTRIP_CLIENT_PATH, ROUNDTRIP_MODULE_PATH}); }
};

TEST_F(ComRoundTrip, RegisteredModuleIsCreatedCalledAndUnloadedByAnotherProcess) {
  const ProcessResult registered = Qregsvr({"-s"});
  ASSERT_EQ(registered.exitCode, 0) << registered.err;
  const CQWString inproc = kClassKey + _T("\\InprocServer32");
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, inproc.c_str(), nullptr),
            Widen(std::filesystem::canonical(ROUNDTRIP_MODULE_PATH).string()));
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, inproc.c_str(), _T("ThreadingModel")), _T("Both"));
  EXPECT_EQ(atltest::StringValue(HKEY_CLASSES_ROOT, (kClassKey + _T("\\ProgID")).c_str(), nullptr), ROUNDTRIP_PROGID);
  const auto once = RegisteredTrees();
  for (const auto& [key, tree] : once) EXPECT_FALSE(tree.empty()) << testing::PrintToString(key);

  const ProcessResult client = Client();
  EXPECT_EQ(client.exitCode, 0) << client.err;

  const ProcessResult again = Qregsvr({"-s"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(RegisteredTrees(), once);

  const ProcessResult unregistered = Qregsvr({"-u", "-s"});
  ASSERT_EQ(unregistered.exitCode, 0) << unregistered.err;
  for (const auto& [key, tree] : RegisteredTrees()) EXPECT_TRUE(tree.empty()) << testing::PrintToString(key);
  EXPECT_TRUE(atltest::KeyExists(HKEY_CLASSES_ROOT, _T("CLSID")));  // NoRemove
}

// The client's exit code is only worth something if it fails when the road is not there.
TEST_F(ComRoundTrip, ClientFailsAndSaysWhyWhenTheClassIsNotRegistered) {
  const ProcessResult client = Client();
  EXPECT_EQ(client.exitCode, 1);
  EXPECT_NE(client.err.find("FAILED: CLSIDFromProgID: 0x800401F3"), std::string::npos) << client.err;
}

}  // namespace
