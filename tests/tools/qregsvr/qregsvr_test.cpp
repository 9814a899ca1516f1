// qregsvr end to end: the built tool registers and unregisters the test module into the test's own
// state root; the keys are read back with the Reg* functions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "qcompat/registry/registry.h"
#include "support/captured_process.h"
#include "support/registry_values.h"
#include "support/temp_state.h"

namespace {

using testsupport::KeyExists;
using testsupport::ProcessResult;
using testsupport::RunCaptured;
using testsupport::StringValue;

constexpr WCHAR kInproc[] = _T("CLSID\\{5d1f7a52-3c55-4c0e-9d43-0b0c5b6a7e02}\\InprocServer32");

CQWString Wide(const std::string& s) { return CQWString(s.begin(), s.end()); }

class Qregsvr : public testsupport::StateTest {
 protected:
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), QREGSVR_PATH);
    ProcessResult r = RunCaptured(args);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
};

TEST_F(Qregsvr, RegistersAndUnregistersAModule) {
  const ProcessResult reg = Run({GOOD_MODULE_PATH});
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  EXPECT_EQ(reg.out, std::string("DllRegisterServer in ") + GOOD_MODULE_PATH + " succeeded.\n");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kInproc, nullptr),
            Wide(std::filesystem::canonical(GOOD_MODULE_PATH).string()));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, _T("AtlTest.Thing.1")));

  const ProcessResult unreg = Run({"-u", "-s", GOOD_MODULE_PATH});
  ASSERT_EQ(unreg.exitCode, 0) << unreg.err;
  EXPECT_EQ(unreg.out, "");  // silent
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kInproc));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, _T("AtlTest.Thing.1")));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, _T("CLSID")));
}

TEST_F(Qregsvr, FailuresHaveTheirExitCodesAndTexts) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of standard error
  };
  const std::vector<Case> cases = {
      {{BROKEN_MODULE_PATH}, 1, std::string("DllRegisterServer in ") + BROKEN_MODULE_PATH + " failed.\n  0x80020009: "},
      {{"-s", BROKEN_MODULE_PATH}, 1, "0x80020009"},
      {{"/nonexistent/module.so"}, 3, "could not be loaded.\n  0x8007007E: "},
      {{NO_ENTRY_MODULE_PATH}, 4, "the entry point DllRegisterServer was not found"},
      {{"-u", NO_ENTRY_MODULE_PATH}, 4, "the entry point DllUnregisterServer was not found"},
      {{}, 2, "Usage: qregsvr"},
      {{"-x", GOOD_MODULE_PATH}, 2, "unexpected argument '-x'"},
      {{GOOD_MODULE_PATH, GOOD_MODULE_PATH}, 2, "unexpected argument"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The broken module's class script stopped its registration before anything of the class.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, _T("AtlTest.Broken")));
}

// The module file is checked before the loader opens it, so a FIFO fails at once.
TEST_F(Qregsvr, AFifoIsNotAModuleAndDoesNotBlock) {
  const std::string fifo = (root().path() / "fifo.so").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ProcessResult r = Run({fifo});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("could not be loaded.\n  0x800700C1: "), std::string::npos) << r.err;
}

}  // namespace
