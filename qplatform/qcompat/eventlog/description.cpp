#include "qcompat/eventlog/internal/description.h"

#include <optional>
#include <vector>

#include "qcompat/eventlog/internal/insertstrings.h"
#include "qcompat/eventlog/internal/messagefile.h"
#include "qcompat/eventlog/internal/messagefileread.h"
#include "qcompat/eventlog/internal/sourceregistration.h"
#include "qcompat/kernel/environment.h"
#include "qcompat/registry/registry.h"

namespace qcompat::eventlog {
namespace {

std::u16string Number(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string Ascii(const std::string& text) {
  // Texts of the PE reader are ASCII apart from section names, which are bytes; keep them visible.
  std::u16string out;
  for (unsigned char c : text) out.push_back(c < 0x80 ? c : u'?');
  return out;
}

std::vector<std::u16string> SplitFileList(const std::u16string& list) {
  std::vector<std::u16string> files;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(u';', start);
    if (end == std::u16string::npos) end = list.size();
    std::u16string item = list.substr(start, end - start);
    const auto first = item.find_first_not_of(u' ');
    const auto last = item.find_last_not_of(u' ');
    if (first != std::u16string::npos) files.push_back(item.substr(first, last - first + 1));
    start = end + 1;
  }
  return files;
}

std::optional<std::u16string> Expand(const std::u16string& text) {
  std::vector<WCHAR> buffer(text.size() + 64);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (needed == 0) return std::nullopt;
    if (needed <= buffer.size()) return std::u16string(buffer.data());
    buffer.resize(needed);
  }
  return std::nullopt;
}

// Where one message file could not give the message, in words; nullopt with `text` set when it
// could.
std::optional<std::u16string> MessageFromFile(const std::u16string& path, DWORD eventId, std::u16string& text) {
  std::vector<BYTE> bytes;
  const DWORD err = ReadMessageFileBytes(path, bytes);
  if (err == ERROR_FILE_TOO_LARGE) return u"the message file " + path + u" is larger than a message file can be";
  if (err != ERROR_SUCCESS) return u"the message file " + path + u" cannot be read (error " + Number(err) + u")";
  MessageFile file;
  if (PeResult r = ReadMessageFile(bytes, file); !r) {
    return u"the message file " + path + u" is not a valid message file (" + Ascii(r.Describe()) + u")";
  }
  const MessageTable* table = file.ForLanguage(LANG_NEUTRAL);
  const std::u16string* message = table ? table->Find(eventId) : nullptr;
  if (!message && table) message = table->Find(eventId & 0xFFFF);
  if (!message) return u"the message file " + path + u" has no message for it";
  text = *message;
  return std::nullopt;
}

// Sets out.Text and out.MessageFile from the first of the source's message files that has the
// message; else sets out.Problem and returns false.
bool FindMessage(const EventRecord& record, EventDescription& out) {
  const std::u16string& log = record.LogName;
  const std::u16string& source = record.SourceName;
  auto fail = [&](std::u16string problem) {
    out.Problem = std::move(problem);
    return false;
  };
  if (!IsSourceRegistered(log, source)) return fail(u"the source is not registered in the " + log + u" log");
  DWORD type = REG_NONE;
  std::u16string value;
  const LONG rc = ReadEventMessageFile(log, source, type, value);
  if (rc == ERROR_FILE_NOT_FOUND) return fail(u"the source has no EventMessageFile value");
  if (rc != ERROR_SUCCESS) return fail(u"the source's EventMessageFile value cannot be read (error " + Number(rc) + u")");
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return fail(u"the source's EventMessageFile value is not text (type " + Number(type) + u")");
  }
  const std::vector<std::u16string> files = SplitFileList(value);
  if (files.empty()) return fail(u"the source's EventMessageFile value names no file");

  std::u16string problems;
  for (const std::u16string& listed : files) {
    const std::optional<std::u16string> path = type == REG_EXPAND_SZ ? Expand(listed) : listed;
    std::u16string message;
    const std::optional<std::u16string> problem =
        path ? MessageFromFile(*path, record.EventID, message) : u"the file name " + listed + u" cannot be expanded";
    if (!problem) {
      out.Text = InsertStrings(message, record.Strings);
      out.MessageFile = *path;
      return true;
    }
    if (!problems.empty()) problems += u"; ";
    problems += *problem;
  }
  return fail(std::move(problems));
}

}  // namespace

EventDescription RenderDescription(const EventRecord& record) {
  EventDescription out;
  out.FromMessageFile = FindMessage(record, out);
  if (out.FromMessageFile) return out;
  out.Text = u"The description for event ID " + Number(record.EventID) + u" from source " + record.SourceName +
             u" cannot be found: " + out.Problem + u".";
  if (record.Strings.empty()) {
    out.Text += u" The event has no strings.";
  } else {
    out.Text += u" The event's strings are:";
    for (const auto& s : record.Strings) out.Text += u"\r\n" + s;
  }
  return out;
}

}  // namespace qcompat::eventlog
