// Tokens of the interface definition language: identifiers, numbers (decimal, hexadecimal, with a
// fraction for versions), string literals, GUIDs (the text inside uuid(...)) and punctuation. C and
// C++ comments are skipped. The whole file is tokenized up front; the last token is End.
#pragma once

#include <string>
#include <vector>

namespace qidl {

enum class TokenKind { Identifier, Number, String, Guid, Punct, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // for String: the value, escapes resolved
  int line = 0;

  bool Is(const char* punctOrWord) const {
    return (kind == TokenKind::Punct || kind == TokenKind::Identifier) && text == punctOrWord;
  }
  // How the token is named in an error message.
  std::string Describe() const;
};

// Throws IdlError on a character or literal that starts no token.
std::vector<Token> Tokenize(const std::string& file, const std::string& source);

}  // namespace qidl
