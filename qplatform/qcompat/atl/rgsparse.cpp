// The registration-script reader: variable replacement, tokens, and the tree of keys and values.
#include <cstring>

#include "qcompat/atl/internal/rgsscript.h"
#include "qcompat/base/base.h"
#include "qcompat/registry/registry.h"

namespace qcompat::rgs {
namespace {

bool EqualsNoCase(const _AtlString& a, const OLECHAR* b) { return _wcsicmp(a.c_str(), b) == 0; }

enum class TokenKind { Word, Quoted, Equals, Open, Close, End };

struct Token {
  TokenKind kind = TokenKind::End;
  _AtlString text;
  int line = 0;
};

bool IsSpace(OLECHAR c) { return c == _T(' ') || c == _T('\t') || c == _T('\r') || c == _T('\n') || c == _T('\f') || c == _T('\v'); }

bool Tokenize(const _AtlString& text, std::vector<Token>& out, Error& error) {
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const OLECHAR c = text[i];
    if (c == _T('\n')) ++line;
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    Token token;
    token.line = line;
    if (c == _T('\'')) {
      // A quoted text runs to the next lone quote; '' inside stands for one quote.
      ++i;
      for (;;) {
        if (i >= text.size()) {
          error = {token.line, "unterminated quoted text"};
          return false;
        }
        if (text[i] == _T('\'')) {
          if (i + 1 < text.size() && text[i + 1] == _T('\'')) {
            token.text += _T('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == _T('\n')) ++line;
        token.text += text[i++];
      }
      token.kind = TokenKind::Quoted;
      out.push_back(std::move(token));
      continue;
    }
    if (c == _T('=')) {
      token.kind = TokenKind::Equals;
      ++i;
      out.push_back(std::move(token));
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsSpace(text[end]) && text[end] != _T('=') && text[end] != _T('\'')) ++end;
    _AtlString word = text.substr(i, end - i);
    i = end;
    if (word == OLESTR("{")) {
      token.kind = TokenKind::Open;
      out.push_back(std::move(token));
    } else if (word.find_first_not_of(_T('}')) == _AtlString::npos) {
      // "}}" closes two blocks.
      for (size_t k = 0; k < word.size(); ++k) out.push_back({TokenKind::Close, OLESTR("}"), line});
    } else {
      token.kind = TokenKind::Word;
      token.text = std::move(word);
      out.push_back(std::move(token));
    }
  }
  out.push_back({TokenKind::End, _AtlString(), line});
  return true;
}

HKEY HiveOf(const _AtlString& name) {
  static const struct {
    const OLECHAR* name;
    HKEY hive;
  } kHives[] = {
      {OLESTR("HKCR"), HKEY_CLASSES_ROOT},   {OLESTR("HKEY_CLASSES_ROOT"), HKEY_CLASSES_ROOT},
      {OLESTR("HKCU"), HKEY_CURRENT_USER},   {OLESTR("HKEY_CURRENT_USER"), HKEY_CURRENT_USER},
      {OLESTR("HKLM"), HKEY_LOCAL_MACHINE},  {OLESTR("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE},
      {OLESTR("HKU"), HKEY_USERS},           {OLESTR("HKEY_USERS"), HKEY_USERS},
      {OLESTR("HKCC"), HKEY_CURRENT_CONFIG}, {OLESTR("HKEY_CURRENT_CONFIG"), HKEY_CURRENT_CONFIG},
  };
  for (const auto& h : kHives) {
    if (EqualsNoCase(name, h.name)) return h.hive;
  }
  return nullptr;
}

std::string Narrow(const _AtlString& s) {
  std::string out;
  for (OLECHAR c : s) out += (c < 0x80) ? static_cast<char>(c) : '?';
  return out;
}

// Blocks nest at most this deep, as XML elements do in QLib's parser: the parser, the runner and
// the tree's destructor recurse once per level, and a registry path stops at 512 levels anyway.
constexpr int kMaxNesting = 256;

int HexValue(OLECHAR c) {
  if (c >= _T('0') && c <= _T('9')) return c - _T('0');
  if (c >= _T('a') && c <= _T('f')) return c - _T('a') + 10;
  if (c >= _T('A') && c <= _T('F')) return c - _T('A') + 10;
  return -1;
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, Error& error) : tokens_(std::move(tokens)), error_(error) {}

  bool ParseScript(Script& out) {
    while (Peek().kind != TokenKind::End) {
      // A root may carry NoRemove; roots are never removed anyway.
      if (Peek().kind == TokenKind::Word && EqualsNoCase(Peek().text, OLESTR("NoRemove"))) Next();
      const Token& name = Next();
      Root root;
      root.hive = (name.kind == TokenKind::Word || name.kind == TokenKind::Quoted) ? HiveOf(name.text) : nullptr;
      if (!root.hive) return Fail(name, "expected a root key (HKCR, HKCU, HKLM, HKU, HKCC or a full root name)");
      if (Next().kind != TokenKind::Open) return Fail(Previous(), "expected '{' after the root key");
      if (!ParseBlock(root.keys, nullptr)) return false;
      out.roots.push_back(std::move(root));
    }
    return true;
  }

 private:
  const Token& Peek() const { return tokens_[at_]; }
  const Token& Next() { return at_ + 1 < tokens_.size() ? tokens_[at_++] : tokens_[at_]; }
  const Token& Previous() const { return tokens_[at_ > 0 ? at_ - 1 : 0]; }

  bool Fail(const Token& where, const char* what) {
    error_.line = where.line;
    error_.message = what;
    if (where.kind == TokenKind::Word || where.kind == TokenKind::Quoted) error_.message += " near '" + Narrow(where.text) + "'";
    if (where.kind == TokenKind::End) error_.message += " before the end of the script";
    return false;
  }

  static bool IsName(const Token& t) { return t.kind == TokenKind::Word || t.kind == TokenKind::Quoted; }

  // The items of a block up to its closing brace; `values` receives named values (null at a root,
  // where values have no key to live in).
  bool ParseBlock(std::vector<Key>& keys, std::vector<NamedValue>* values) {
    for (;;) {
      const Token& t = Next();
      if (t.kind == TokenKind::Close) return true;
      if (t.kind == TokenKind::End) return Fail(t, "expected '}'");
      if (t.kind == TokenKind::Word && EqualsNoCase(t.text, OLESTR("val"))) {
        if (!values) return Fail(t, "a named value needs a key to live in");
        NamedValue v;
        v.line = t.line;
        const Token& name = Next();
        if (!IsName(name)) return Fail(name, "expected the value's name after 'val'");
        v.name = name.text;
        if (Next().kind != TokenKind::Equals) return Fail(Previous(), "expected '=' after the value's name");
        if (!ParseValue(v.value)) return false;
        values->push_back(std::move(v));
        continue;
      }
      Key key;
      key.line = t.line;
      const Token* name = &t;
      if (t.kind == TokenKind::Word) {
        if (EqualsNoCase(t.text, OLESTR("ForceRemove"))) key.flag = KeyFlag::ForceRemove;
        else if (EqualsNoCase(t.text, OLESTR("NoRemove"))) key.flag = KeyFlag::NoRemove;
        else if (EqualsNoCase(t.text, OLESTR("Delete"))) key.flag = KeyFlag::Delete;
        if (key.flag != KeyFlag::None) name = &Next();
      }
      if (!IsName(*name)) return Fail(*name, "expected a key name");
      key.name = name->text;
      if (key.name.empty()) return Fail(*name, "a key name cannot be empty");
      if (Peek().kind == TokenKind::Equals) {
        Next();
        key.hasDefault = true;
        if (!ParseValue(key.defaultValue)) return false;
      }
      if (Peek().kind == TokenKind::Open) {
        const Token& open = Next();
        if (++nesting_ > kMaxNesting) return Fail(open, "keys are nested deeper than 256 levels");
        const bool parsed = ParseBlock(key.subkeys, &key.values);
        --nesting_;
        if (!parsed) return false;
      }
      keys.push_back(std::move(key));
    }
  }

  bool ParseValue(Value& out) {
    const Token& type = Next();
    if (type.kind != TokenKind::Word || type.text.size() != 1) return Fail(type, "expected a value type (s, d or b)");
    const Token& data = Next();
    const bool quoted = data.kind == TokenKind::Quoted;
    switch (type.text[0]) {
      case _T('s'):
      case _T('S'): {
        if (!quoted) return Fail(data, "expected a quoted text after 's'");
        out.type = REG_SZ;
        const size_t bytes = (data.text.size() + 1) * sizeof(OLECHAR);
        out.bytes.resize(bytes);
        std::memcpy(out.bytes.data(), data.text.c_str(), bytes);
        return true;
      }
      case _T('d'):
      case _T('D'): {
        if (!quoted && data.kind != TokenKind::Word) return Fail(data, "expected a number after 'd'");
        unsigned long long n = 0;
        const _AtlString& s = data.text;
        size_t i = 0;
        int base = 10;
        if (s.size() > 2 && s[0] == _T('0') && (s[1] == _T('x') || s[1] == _T('X'))) {
          base = 16;
          i = 2;
        }
        if (i >= s.size()) return Fail(data, "expected a decimal or 0x hexadecimal number");
        for (; i < s.size(); ++i) {
          const int digit = HexValue(s[i]);
          if (digit < 0 || digit >= base) return Fail(data, "expected a decimal or 0x hexadecimal number");
          n = n * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
          if (n > 0xFFFFFFFFull) return Fail(data, "the number does not fit 32 bits");
        }
        const DWORD value = static_cast<DWORD>(n);
        out.type = REG_DWORD;
        out.bytes.resize(sizeof value);
        std::memcpy(out.bytes.data(), &value, sizeof value);
        return true;
      }
      case _T('b'):
      case _T('B'): {
        if (!quoted && data.kind != TokenKind::Word) return Fail(data, "expected hexadecimal bytes after 'b'");
        const _AtlString& s = data.text;
        if (s.size() % 2 != 0) return Fail(data, "binary data needs two hexadecimal digits per byte");
        out.type = REG_BINARY;
        out.bytes.clear();
        for (size_t i = 0; i < s.size(); i += 2) {
          const int hi = HexValue(s[i]), lo = HexValue(s[i + 1]);
          if (hi < 0 || lo < 0) return Fail(data, "binary data needs two hexadecimal digits per byte");
          out.bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
        }
        return true;
      }
      default:
        return Fail(type, "expected a value type (s, d or b)");
    }
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  int nesting_ = 0;  // key blocks open below the root's
  Error& error_;
};

}  // namespace

bool Replace(const _AtlString& text, const std::vector<std::pair<_AtlString, _AtlString>>& map,
             _AtlString& out, Error& error) {
  out.clear();
  out.reserve(text.size());
  int line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == _T('\n')) ++line;
    if (text[i] != _T('%')) {
      out += text[i];
      continue;
    }
    const size_t end = text.find(_T('%'), i + 1);
    if (end == _AtlString::npos) {
      error = {line, "a '%' without its closing '%' (write %% for a percent sign)"};
      return false;
    }
    const _AtlString name = text.substr(i + 1, end - i - 1);
    if (name.empty()) {
      out += _T('%');
    } else {
      const std::pair<_AtlString, _AtlString>* found = nullptr;
      for (const auto& pair : map) {
        if (_wcsicmp(pair.first.c_str(), name.c_str()) == 0) {
          found = &pair;
          break;
        }
      }
      if (!found) {
        error = {line, "%" + Narrow(name) + "% is not a replacement variable of this run"};
        return false;
      }
      out += found->second;
    }
    i = end;
  }
  return true;
}

bool Parse(const _AtlString& text, Script& out, Error& error) {
  std::vector<Token> tokens;
  if (!Tokenize(text, tokens, error)) return false;
  Parser parser(std::move(tokens), error);
  Script script;
  if (!parser.ParseScript(script)) return false;
  out = std::move(script);
  return true;
}

}  // namespace qcompat::rgs
