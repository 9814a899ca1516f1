// kevent's command line: which events to post, which listeners to register, the SerializeEvents
// rounds and the log file for the run.
#pragma once

#include <string>
#include <vector>

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qwstring.h"

namespace kevent {

enum class EEventKind { Text, Item, Number };

// One event to post: for a text, the words its item carries; for an item, its type name; for a
// number, the number.
struct SEvent {
  EEventKind kind;
  CQWString strValue;
  LONG nNumber = 0;
};

// The listeners, registered under the cookies 1, 2, ... in the order given.
enum class EListener { Plain, XML, Inner, Vanishing };

struct SOptions {
  std::vector<SEvent> events;
  std::vector<EListener> listeners;
  std::vector<bool> rounds;  // SerializeEvents of each round, in order
  CQWString strLogFile;      // empty: the logging configuration as it is
  bool bHelp = false;
};

// Fills options from the arguments (UTF-8), with the defaults for what they leave out. False,
// with the reason in strError, for arguments it cannot use.
bool ParseOptions(const std::vector<std::string>& args, SOptions& options, CQWString& strError);

// The --help text.
CQWString UsageText();

// "plain", "xml", "inner" or "vanishing".
LPCWSTR ListenerName(EListener listener);

}  // namespace kevent
