#include "lexer.h"

#include <cctype>

#include "diagnostics.h"

namespace qidl {

std::string Token::Describe() const {
  switch (kind) {
    case TokenKind::End:
      return "end of file";
    case TokenKind::String:
      return "\"" + text + "\"";
    default:
      return "'" + text + "'";
  }
}

namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Lexer {
 public:
  Lexer(const std::string& file, const std::string& src) : file_(file), src_(src) {}

  std::vector<Token> Run() {
    std::vector<Token> out;
    for (;;) {
      SkipSpaceAndComments();
      Token t;
      t.line = line_;
      if (pos_ >= src_.size()) {
        out.push_back(t);
        return out;
      }
      // The operand of uuid( is a GUID, which mixes digits and letters freely.
      if (out.size() >= 2 && out[out.size() - 2].Is("uuid") && out.back().Is("(") && src_[pos_] != '"') {
        t.kind = TokenKind::Guid;
        while (pos_ < src_.size() && (std::isxdigit(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '-'))
          t.text += src_[pos_++];
        if (t.text.empty()) Fail("expected a GUID, found '" + std::string(1, src_[pos_]) + "'");
        out.push_back(t);
        continue;
      }
      const char c = src_[pos_];
      if (IsIdentStart(c)) {
        t.kind = TokenKind::Identifier;
        while (pos_ < src_.size() && IsIdentChar(src_[pos_])) t.text += src_[pos_++];
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        t.kind = TokenKind::Number;
        while (pos_ < src_.size() && (IsIdentChar(src_[pos_]) || src_[pos_] == '.')) t.text += src_[pos_++];
      } else if (c == '"') {
        t.kind = TokenKind::String;
        t.text = ReadString();
      } else if (std::string("[](){};,*=:-").find(c) != std::string::npos) {
        t.kind = TokenKind::Punct;
        t.text = std::string(1, c);
        ++pos_;
      } else {
        Fail("expected a token, found '" + std::string(1, c) + "'");
      }
      out.push_back(t);
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& message) { throw IdlError(file_, line_, message); }

  void SkipSpaceAndComments() {
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (src_.compare(pos_, 2, "//") == 0) {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else if (src_.compare(pos_, 2, "/*") == 0) {
        const int startLine = line_;
        pos_ += 2;
        while (pos_ < src_.size() && src_.compare(pos_, 2, "*/") != 0) {
          if (src_[pos_] == '\n') ++line_;
          ++pos_;
        }
        if (pos_ >= src_.size()) throw IdlError(file_, startLine, "expected '*/', found end of file");
        pos_ += 2;
      } else {
        return;
      }
    }
  }

  std::string ReadString() {
    std::string value;
    ++pos_;  // opening quote
    while (pos_ < src_.size() && src_[pos_] != '"') {
      char c = src_[pos_++];
      if (c == '\n') Fail("expected '\"', found end of line");
      if (c == '\\' && pos_ < src_.size()) {
        const char e = src_[pos_++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case '\\': c = '\\'; break;
          case '"': c = '"'; break;
          default: Fail(std::string("expected an escape sequence, found '\\") + e + "'");
        }
      }
      value += c;
    }
    if (pos_ >= src_.size()) Fail("expected '\"', found end of file");
    ++pos_;
    return value;
  }

  const std::string& file_;
  const std::string& src_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<Token> Tokenize(const std::string& file, const std::string& source) {
  return Lexer(file, source).Run();
}

}  // namespace qidl
