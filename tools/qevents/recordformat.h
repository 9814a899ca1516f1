// How qevents prints a record: a block of labelled lines, or one JSON object per line.
#pragma once

#include <string>

#include "qcompat/eventlog/internal/description.h"
#include "qcompat/eventlog/internal/eventrecords.h"

namespace qevents {

// "2024-05-01T12:34:56+02:00" in the local time zone.
std::string LocalIsoTime(std::int64_t secondsSince1970);

// "Error", "Warning", "Information", "Audit Success", "Audit Failure", "Success", or the number.
std::string TypeName(WORD eventType);

std::string JsonString(const std::string& utf8);

// Labelled lines ending in a blank line; the description indented, its CR LF line ends as LF.
std::string PlainBlock(const qcompat::eventlog::EventRecord& record,
                       const qcompat::eventlog::EventDescription& description);

// One line of JSON with every field of the record and the rendered description.
std::string JsonLine(const qcompat::eventlog::EventRecord& record,
                     const qcompat::eventlog::EventDescription& description);

}  // namespace qevents
