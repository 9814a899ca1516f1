// An event's description as an event viewer shows it: the message that the source's message file
// holds for the event ID, with the event's strings put in.
#pragma once

#include <string>

#include "qcompat/base/exports.h"
#include "qcompat/eventlog/internal/eventrecords.h"

namespace qcompat::eventlog {

struct EventDescription {
  std::u16string Text;
  bool FromMessageFile = false;  // false: Text is the note with the bare strings
  std::u16string MessageFile;    // the file that gave the message, when FromMessageFile
  std::u16string Problem;        // why no message file gave it, when not FromMessageFile
};

// Looks up EventMessageFile (REG_SZ, or REG_EXPAND_SZ with environment references; several files
// separated by ';') under the source's key in
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\EventLog\<log>, reads the message table of each file in turn and takes the first
// message for the event ID (the full 32-bit ID, else its low 16 bits). When no file gives one, the
// text says why and lists the event's strings. Message files are read as data only, and any
// thread may call this.
EventDescription RenderDescription(const EventRecord& record);

}  // namespace qcompat::eventlog
