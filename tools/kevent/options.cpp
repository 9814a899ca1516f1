#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "console.h"

namespace kevent {

namespace {

constexpr EListener kListeners[] = {EListener::Plain, EListener::XML, EListener::Inner, EListener::Vanishing};

bool ParseListeners(const std::string& list, std::vector<EListener>& listeners, CQWString& strError) {
  listeners.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(',', start);
    const CQWString name = Widen(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    bool bFound = false;
    for (const EListener listener : kListeners) {
      if (name != ListenerName(listener)) continue;
      listeners.push_back(listener);
      bFound = true;
    }
    if (!bFound) {
      strError = Format(_T("unknown listener '%s' (plain, xml, inner or vanishing)"), name.c_str());
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool ParseNumber(const std::string& text, LONG& nNumber) {
  if (text.empty()) return false;
  char* pEnd = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &pEnd, 10);
  if (*pEnd != '\0' || errno == ERANGE || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
    return false;
  }
  nNumber = static_cast<LONG>(n);
  return true;
}

}  // namespace

LPCWSTR ListenerName(EListener listener) {
  switch (listener) {
    case EListener::Plain: return _T("plain");
    case EListener::XML: return _T("xml");
    case EListener::Inner: return _T("inner");
    case EListener::Vanishing: return _T("vanishing");
  }
  return _T("?");
}

bool ParseOptions(const std::vector<std::string>& args, SOptions& options, CQWString& strError) {
  options = SOptions();
  options.listeners.assign(std::begin(kListeners), std::end(kListeners));
  options.rounds = {false, true};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      options.bHelp = true;
      return true;
    }
    const bool bTakesValue = arg == "--text" || arg == "--item" || arg == "--number" || arg == "--listeners" ||
                             arg == "--serialize" || arg == "--log-file";
    if (!bTakesValue) {
      strError = Format(_T("unknown argument '%s'"), Widen(arg).c_str());
      return false;
    }
    if (i + 1 >= args.size()) {
      strError = Format(_T("%s needs a value"), Widen(arg).c_str());
      return false;
    }
    const std::string& value = args[++i];
    if (arg == "--text") {
      options.events.push_back({EEventKind::Text, Widen(value)});
    } else if (arg == "--item") {
      options.events.push_back({EEventKind::Item, Widen(value)});
    } else if (arg == "--number") {
      SEvent event{EEventKind::Number, Widen(value)};
      if (!ParseNumber(value, event.nNumber)) {
        strError = Format(_T("--number takes a whole number that fits 32 bits, not '%s'"), Widen(value).c_str());
        return false;
      }
      options.events.push_back(event);
    } else if (arg == "--listeners") {
      if (!ParseListeners(value, options.listeners, strError)) return false;
    } else if (arg == "--serialize") {
      if (value == "off") {
        options.rounds = {false};
      } else if (value == "on") {
        options.rounds = {true};
      } else if (value == "both") {
        options.rounds = {false, true};
      } else {
        strError = Format(_T("--serialize takes off, on or both, not '%s'"), Widen(value).c_str());
        return false;
      }
    } else if (value.empty()) {
      strError = CQWString(_T("--log-file needs a path"));
      return false;
    } else {
      options.strLogFile = Widen(value);
    }
  }
  if (options.events.empty()) {
    options.events = {{EEventKind::Text, _T("Hello, listeners")}, {EEventKind::Item, _T("Order")},
                      {EEventKind::Number, _T("42"), 42}};
  }
  return true;
}

CQWString UsageText() {
  return _T(
      "usage: kevent [--text WORDS] [--item TYPE] [--number N] [--listeners LIST]\n"
      "              [--serialize off|on|both] [--log-file PATH]\n"
      "\n"
      "The KEvent showcase. It registers the items library (libkitems.so) and the event\n"
      "component (libkevent.so) in the state root (QCOMPAT_ROOT, else the per-user default; no\n"
      "server, no root rights), creates a dispatcher, registers listeners, posts events, and\n"
      "prints what each listener received, in order, and where the component's log lines went.\n"
      "Registering again changes nothing, so every run starts the same way.\n"
      "\n"
      "Events, posted in the order given (default: --text \"Hello, listeners\" --item Order\n"
      "--number 42):\n"
      "  --text WORDS     a text event: the XML text of an item of type Message whose value Text\n"
      "                   holds WORDS; the dispatcher turns it into an item for listeners that\n"
      "                   take items\n"
      "  --item TYPE      an item event: an item of the items library of type TYPE\n"
      "  --number N       a number event (a 32-bit integer)\n"
      "\n"
      "  --listeners LIST which listeners to register, comma-separated, in cookie order\n"
      "                   (default: plain,xml,inner,vanishing):\n"
      "                     plain      a listener object with IKEventListener\n"
      "                     xml        one that also answers _IKEventListenerXML, and so takes\n"
      "                                items as XML text while SerializeEvents is on\n"
      "                     inner      a KEvent._KInnerEventListener, which passes each event on\n"
      "                                to an outer client object that is not a COM object\n"
      "                     vanishing  one that answers as if its process had gone; the\n"
      "                                dispatcher drops it\n"
      "  --serialize MODE SerializeEvents for the events: off, on, or both (a round with it off,\n"
      "                   then one with it on; the default)\n"
      "  --log-file PATH  also write the component's log lines, every level, to PATH for this\n"
      "                   run; the logging configuration is put back afterwards\n"
      "  -h, --help       this text\n"
      "\n"
      "Exit codes: 0 done, 1 a step failed, 2 wrong usage.\n");
}

}  // namespace kevent
