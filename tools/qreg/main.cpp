// qreg: reads and edits the registry of the state root, in the manner of the platform's reg tool.
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "keyname.h"
#include "narrowtext.h"
#include "qcompat/base/staterootcheck.h"

int main(int argc, char** argv) {
  using namespace qreg;
  std::vector<CQWString> args;
  for (int i = 2; i < argc; ++i) args.push_back(narrowtext::Wide(argv[i]));
  if (argc < 2) return SyntaxError(_T(""));
  const CQWString operation = narrowtext::Wide(argv[1]);
  if (operation == _T("/?") || operation == _T("-?")) return Usage(_T(""));
  struct Entry {
    const WCHAR* name;
    int (*run)(const std::vector<CQWString>&);
  };
  static const Entry kOperations[] = {
      {_T("query"), Query}, {_T("add"), Add}, {_T("delete"), Delete}, {_T("export"), Export}, {_T("import"), Import},
  };
  for (const Entry& e : kOperations) {
    if (!SameWord(operation, e.name)) continue;
    char reason[1024];
    if (QCompatCheckStateRoot(reason, sizeof reason) != ERROR_SUCCESS) {
      PrintError(_T("ERROR: ") + narrowtext::Wide(reason) + _T("."));
      return 1;
    }
    return e.run(args);
  }
  return SyntaxError(_T(""));
}
