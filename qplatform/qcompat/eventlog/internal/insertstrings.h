// Putting an event's insertion strings into its message text, as an event viewer does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qcompat/base/exports.h"

namespace qcompat::eventlog {

// Replaces %1 to %99 by the event's strings (an optional !format! after the number is dropped:
// every insertion here is a string) and the escapes %n (CR LF), %r (CR), %t (tab), %% (percent),
// "% " (space), %. and %! by their characters; %0 ends the text. An insert whose string the event
// lacks stays as written, as does a percent sign before anything else. Inserted strings are not
// scanned again. Not done here: the %%N parameter messages of a ParameterMessageFile.
std::u16string InsertStrings(std::u16string_view message, const std::vector<std::u16string>& strings);

}  // namespace qcompat::eventlog
