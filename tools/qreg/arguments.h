// The command line after the operation: positional arguments and switches, which the platform's
// reg tool writes with '/' or '-' in any case ("/v", "-V").
#pragma once

#include <map>
#include <vector>

#include "console.h"

namespace qreg {

struct Switch {
  const WCHAR* name;  // lower case, without the leading '/'
  bool takesValue;
};

struct Arguments {
  std::vector<CQWString> positional;
  std::map<CQWString, CQWString> switches;  // by lower-case name; the value is empty for plain switches
  bool help = false;

  bool Has(const CQWString& name) const { return switches.count(name) != 0; }
  const CQWString& Value(const CQWString& name) const { return switches.at(name); }
};

// False for an unknown or repeated switch, or one whose value is missing. An argument that starts
// with '/' and holds a further '/' is an absolute path, not a switch.
bool ParseArguments(const std::vector<CQWString>& args, const std::vector<Switch>& known, Arguments& out);

}  // namespace qreg
