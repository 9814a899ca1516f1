#include "qcompat/eventlog/internal/insertstrings.h"

namespace qcompat::eventlog {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::u16string InsertStrings(std::u16string_view message, const std::vector<std::u16string>& strings) {
  std::u16string out;
  out.reserve(message.size());
  std::size_t i = 0;
  while (i < message.size()) {
    const char16_t c = message[i];
    if (c != u'%' || i + 1 == message.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char16_t next = message[i + 1];
    switch (next) {
      case u'0':
        return out;
      case u'n': out += u"\r\n"; i += 2; continue;
      case u'r': out += u'\r'; i += 2; continue;
      case u't': out += u'\t'; i += 2; continue;
      case u'%':
      case u' ':
      case u'.':
      case u'!':
        out.push_back(next);
        i += 2;
        continue;
      default:
        break;
    }
    if (!IsDigit(next)) {
      out.push_back(c);
      ++i;
      continue;
    }
    // %N or %NN, then an optional !format!.
    std::size_t end = i + 2;
    unsigned number = next - u'0';
    if (end < message.size() && IsDigit(message[end])) number = number * 10 + (message[end++] - u'0');
    if (end < message.size() && message[end] == u'!') {
      const std::size_t close = message.find(u'!', end + 1);
      if (close != std::u16string_view::npos) end = close + 1;
    }
    if (number >= 1 && number <= strings.size()) {
      out += strings[number - 1];
    } else {
      out.append(message.substr(i, end - i));
    }
    i = end;
  }
  return out;
}

}  // namespace qcompat::eventlog
