// kevent: the KEvent showcase. It registers the items library and the event component in the
// state root, runs a scenario a newcomer can follow (a dispatcher, listeners of every kind, text,
// item and number events with SerializeEvents off and on, a listener that vanishes, a flush),
// prints what each listener received, in order, and shows where the component's log lines went.
//
//   kevent [--text WORDS] [--item TYPE] [--number N] [--listeners LIST] [--serialize off|on|both]
//          [--log-file PATH]
//
// Exit codes: 0 done, 1 a step failed (the state root refused, a module missing, a call failed),
// 2 wrong usage. Two runs in a row print the same but for times, thread ids and record numbers.
#include <cstdio>
#include <string>
#include <vector>

#include "console.h"
#include "logfileoverride.h"
#include "logreport.h"
#include "options.h"
#include "platform.h"
#include "qcompat/base/staterootcheck.h"
#include "qcompat/com/com.h"
#include "registration.h"
#include "scenario.h"

namespace {

using namespace kevent;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The thread in the multithreaded apartment, and every server it loaded let go, for the scope.
class CApartment {
 public:
  CApartment() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) { Check(m_hr, _T("CoInitializeEx")); }
  ~CApartment() {
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
  }
  CApartment(const CApartment&) = delete;
  CApartment& operator=(const CApartment&) = delete;

 private:
  const HRESULT m_hr;
};

int Run(const SOptions& options) {
  char szReason[1024];
  if (QCompatCheckStateRoot(szReason, sizeof szReason) != ERROR_SUCCESS) {
    PrintError(_T("kevent: ") + Widen(szReason) + _T("\n"));
    return kFailed;
  }
  Print(_T("KEvent showcase\n===============\n\n"));
  Print(_T("State root: ") + DescribeStateRoot() + _T("\n"));
  const CLogFileOverride logFile(options.strLogFile);
  const CLogReport report;
  RegisterServers();
  {
    const CApartment apartment;
    RunScenario(options);
  }
  report.Print();
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  SOptions options;
  CQWString strError;
  if (!ParseOptions(args, options, strError)) {
    PrintError(_T("kevent: ") + strError + _T(" (kevent --help explains the options)\n"));
    return kUsage;
  }
  if (options.bHelp) {
    Print(UsageText());
    return kDone;
  }
  try {
    return Run(options);
  } catch (const SFailure& failure) {
    PrintError(_T("kevent: ") + failure.strText + _T("\n"));
    return kFailed;
  }
}
