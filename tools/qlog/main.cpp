// qlog LEVEL TEXT [--force]: logs TEXT at LEVEL (0 to 5) through QLib's logging facade, so that it
// goes where the logging configuration of the registry sends the component's own lines: the
// event log, the log file, or nowhere. --force sends it to the event log whatever its threshold.
// Exit code 0; 1 when the state root, where the configuration and the event log are, cannot be
// used; 2 with a usage line when the arguments are not understood.
#include <cstdio>
#include <cstring>
#include <string>

#include "narrowtext.h"
#include "qcompat/base/staterootcheck.h"
#include "qlib/qutilitylib/qlogging.h"

namespace {

constexpr int kNoStateRoot = 1;
constexpr int kBadArguments = 2;

int Usage() {
  std::fputs("usage: qlog LEVEL TEXT [--force]   (LEVEL 0 NONE, 1 ERROR, 2 WARNING, 3 INFO, 4 DEBUG, 5 STACKTRACE)\n",
             stderr);
  return kBadArguments;
}

// A single digit 0 to 5, nothing else.
bool ParseLevel(const char* pszText, int& nLevel) {
  if (std::strlen(pszText) != 1 || pszText[0] < '0' || pszText[0] > '5') return false;
  nLevel = pszText[0] - '0';
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Usage();
  int nLevel = 0;
  if (!ParseLevel(argv[1], nLevel)) return Usage();
  bool bForce = false;
  if (argc == 4) {
    if (std::strcmp(argv[3], "--force") != 0) return Usage();
    bForce = true;
  }
  CQWString strText;
  if (!narrowtext::WideStrict(argv[2], strText)) return Usage();
  char reason[1024];
  if (QCompatCheckStateRoot(reason, sizeof reason) != ERROR_SUCCESS) {
    std::fprintf(stderr, "qlog: %s\n", reason);
    return kNoStateRoot;
  }

  // The text as it is: percent signs in it are no format.
  CQLogging::Log(CQLogLevel(nLevel, bForce), _T("%s"), strText.c_str());
  return 0;
}
