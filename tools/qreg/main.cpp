// qreg: reads and edits the registry of the state root, in the manner of the platform's reg tool.
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "keyname.h"
#include "qcompat/base/staterootcheck.h"

int main(int argc, char** argv) {
  using namespace qreg;
  std::vector<Text> args;
  for (int i = 2; i < argc; ++i) args.push_back(FromUtf8(argv[i]));
  if (argc < 2) return SyntaxError(u"");
  const Text operation = FromUtf8(argv[1]);
  if (operation == u"/?" || operation == u"-?") return Usage(u"");
  struct Entry {
    const char16_t* name;
    int (*run)(const std::vector<Text>&);
  };
  static const Entry kOperations[] = {
      {u"query", Query}, {u"add", Add}, {u"delete", Delete}, {u"export", Export}, {u"import", Import},
  };
  for (const Entry& e : kOperations) {
    if (!SameWord(operation, e.name)) continue;
    char reason[1024];
    if (QCompatCheckStateRoot(reason, sizeof reason) != ERROR_SUCCESS) {
      PrintError(u"ERROR: " + FromUtf8(reason) + u".");
      return 1;
    }
    return e.run(args);
  }
  return SyntaxError(u"");
}
