#include "qcompat/fs/internal/wildcard.h"

#include <vector>

#include "qcompat/base/wcs.h"

namespace qcompat {
namespace {

enum class Token { Literal, Star, StarToLastDot, OneOrNone, DotOrEnd };

struct Element {
  Token token;
  char16_t folded;  // for Literal
};

std::vector<Element> Compile(std::u16string_view pattern) {
  std::vector<Element> out;
  if (pattern == u"*.*") return {{Token::Star, 0}};
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    const bool atEnd = i + 1 == pattern.size();
    const char16_t next = atEnd ? 0 : pattern[i + 1];
    if (c == u'*')
      out.push_back({next == u'.' ? Token::StarToLastDot : Token::Star, 0});
    else if (c == u'?')
      out.push_back({Token::OneOrNone, 0});
    else if (c == u'.' && (atEnd || next == u'*' || next == u'?'))
      out.push_back({Token::DotOrEnd, 0});
    else
      out.push_back({Token::Literal, QCompatFoldAscii(c)});
  }
  return out;
}

class Matcher {
 public:
  Matcher(const std::vector<Element>& elements, std::u16string_view name)
      : elements_(elements),
        name_(name),
        lastDot_(name.rfind(u'.')),
        memo_((elements.size() + 1) * (name.size() + 1), kUnknown) {}

  bool Match(std::size_t e, std::size_t n) {
    signed char& known = memo_[e * (name_.size() + 1) + n];
    if (known == kUnknown) known = Compute(e, n) ? 1 : 0;
    return known == 1;
  }

 private:
  static constexpr signed char kUnknown = -1;

  bool Compute(std::size_t e, std::size_t n) {
    const std::size_t end = name_.size();
    if (e == elements_.size()) return n == end;
    const Element& el = elements_[e];
    switch (el.token) {
      case Token::Literal: return n < end && QCompatFoldAscii(name_[n]) == el.folded && Match(e + 1, n + 1);
      case Token::Star:
        for (std::size_t k = n; k <= end; ++k)
          if (Match(e + 1, k)) return true;
        return false;
      case Token::StarToLastDot: {
        const std::size_t limit = (lastDot_ != std::u16string_view::npos && lastDot_ >= n) ? lastDot_ : end;
        for (std::size_t k = n; k <= limit; ++k)
          if (Match(e + 1, k)) return true;
        return false;
      }
      case Token::OneOrNone:
        if (n == end || name_[n] == u'.') return Match(e + 1, n);
        return Match(e + 1, n + 1);
      case Token::DotOrEnd:
        if (n == end) return Match(e + 1, n);
        return name_[n] == u'.' && Match(e + 1, n + 1);
    }
    return false;
  }

  const std::vector<Element>& elements_;
  std::u16string_view name_;
  std::size_t lastDot_;
  std::vector<signed char> memo_;
};

}  // namespace

bool HasWildcards(std::u16string_view pattern) { return pattern.find_first_of(u"*?") != std::u16string_view::npos; }

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
  const std::vector<Element> elements = Compile(pattern);
  return Matcher(elements, name).Match(0, 0);
}

}  // namespace qcompat
