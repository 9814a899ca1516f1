#include "arguments.h"

#include "keyname.h"

namespace qreg {

bool ParseArguments(const std::vector<CQWString>& args, const std::vector<Switch>& known, Arguments& out) {
  out = Arguments();
  for (size_t i = 0; i < args.size(); ++i) {
    const CQWString& arg = args[i];
    if (arg.size() < 2 || (arg[0] != _T('/') && arg[0] != _T('-'))) {
      out.positional.push_back(arg);
      continue;
    }
    const CQWStringView name = CQWStringView(arg).substr(1);
    if (name == _T("?")) {
      out.help = true;
      continue;
    }
    // The one registry view here: the view switches change nothing.
    if (SameWord(name, _T("reg:32")) || SameWord(name, _T("reg:64"))) continue;
    const Switch* match = nullptr;
    for (const Switch& s : known)
      if (SameWord(name, s.name)) match = &s;
    if (!match) {
      // An absolute POSIX path (a file to export to or import from) is not a switch.
      if (arg[0] == _T('/') && name.find(_T('/')) != CQWStringView::npos) {
        out.positional.push_back(arg);
        continue;
      }
      return false;
    }
    if (out.switches.count(match->name)) return false;
    CQWString value;
    if (match->takesValue) {
      if (++i == args.size()) return false;
      value = args[i];
    }
    out.switches.emplace(match->name, value);
  }
  return true;
}

}  // namespace qreg
