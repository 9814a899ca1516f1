#include "arguments.h"

#include "keyname.h"

namespace qreg {

bool ParseArguments(const std::vector<Text>& args, const std::vector<Switch>& known, Arguments& out) {
  out = Arguments();
  for (size_t i = 0; i < args.size(); ++i) {
    const Text& arg = args[i];
    if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-')) {
      out.positional.push_back(arg);
      continue;
    }
    const std::u16string_view name = std::u16string_view(arg).substr(1);
    if (name == u"?") {
      out.help = true;
      continue;
    }
    // The one registry view here: the view switches change nothing.
    if (SameWord(name, u"reg:32") || SameWord(name, u"reg:64")) continue;
    const Switch* match = nullptr;
    for (const Switch& s : known)
      if (SameWord(name, s.name)) match = &s;
    if (!match) {
      // An absolute POSIX path (a file to export to or import from) is not a switch.
      if (arg[0] == u'/' && name.find(u'/') != std::u16string_view::npos) {
        out.positional.push_back(arg);
        continue;
      }
      return false;
    }
    if (out.switches.count(match->name)) return false;
    Text value;
    if (match->takesValue) {
      if (++i == args.size()) return false;
      value = args[i];
    }
    out.switches.emplace(match->name, value);
  }
  return true;
}

}  // namespace qreg
