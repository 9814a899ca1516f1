#include "recordformat.h"

#include <cstdio>
#include <ctime>

#include "narrowtext.h"

namespace qevents {

std::string LocalIsoTime(std::int64_t secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  if (!localtime_r(&t, &local)) return std::to_string(secondsSince1970);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  return std::string(text) + zone;
}

std::string TypeName(WORD eventType) {
  switch (eventType) {
    case 0x0000: return "Success";
    case 0x0001: return "Error";
    case 0x0002: return "Warning";
    case 0x0004: return "Information";
    case 0x0008: return "Audit Success";
    case 0x0010: return "Audit Failure";
    default: return std::to_string(eventType);
  }
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", c);
          out += escape;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

namespace {

// CR LF and lone CR become LF; trailing line ends go.
std::string PlainLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Hex(const std::vector<BYTE>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : data) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

}  // namespace

std::string PlainBlock(const qcompat::eventlog::EventRecord& r, const qcompat::eventlog::EventDescription& d) {
  std::string out;
  out += "Record:      " + std::to_string(r.RecordNumber) + "\n";
  out += "Time:        " + LocalIsoTime(r.TimeGenerated) + "\n";
  out += "Log:         " + narrowtext::Narrow(r.LogName) + "\n";
  out += "Type:        " + TypeName(r.EventType) + "\n";
  out += "Source:      " + narrowtext::Narrow(r.SourceName) + "\n";
  out += "Event ID:    " + std::to_string(r.EventID) + "\n";
  out += "Category:    " + std::to_string(r.EventCategory) + "\n";
  if (!r.Data.empty()) out += "Data:        " + Hex(r.Data) + "\n";
  out += "Description:\n";
  const std::string text = PlainLines(narrowtext::Narrow(d.Text));
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    out += line.empty() ? "\n" : "  " + line + "\n";
    start = end + 1;
  }
  return out + "\n";
}

std::string JsonLine(const qcompat::eventlog::EventRecord& r, const qcompat::eventlog::EventDescription& d) {
  std::string out = "{";
  out += "\"record\":" + std::to_string(r.RecordNumber);
  out += ",\"time\":" + JsonString(LocalIsoTime(r.TimeGenerated));
  out += ",\"time_generated\":" + std::to_string(r.TimeGenerated);
  out += ",\"log\":" + JsonString(narrowtext::Narrow(r.LogName));
  out += ",\"source\":" + JsonString(narrowtext::Narrow(r.SourceName));
  out += ",\"type\":" + JsonString(TypeName(r.EventType));
  out += ",\"event_type\":" + std::to_string(r.EventType);
  out += ",\"category\":" + std::to_string(r.EventCategory);
  out += ",\"event_id\":" + std::to_string(r.EventID);
  out += ",\"strings\":[";
  for (std::size_t i = 0; i < r.Strings.size(); ++i)
    out += (i ? "," : "") + JsonString(narrowtext::Narrow(r.Strings[i]));
  out += "]";
  out += ",\"data\":" + JsonString(Hex(r.Data));
  out += ",\"description\":" + JsonString(narrowtext::Narrow(d.Text));
  out += std::string(",\"from_message_file\":") + (d.FromMessageFile ? "true" : "false");
  if (d.FromMessageFile) {
    out += ",\"message_file\":" + JsonString(narrowtext::Narrow(d.MessageFile));
  } else {
    out += ",\"problem\":" + JsonString(narrowtext::Narrow(d.Problem));
  }
  return out + "}\n";
}

}  // namespace qevents
