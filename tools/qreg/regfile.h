// The platform's .reg text format ("Windows Registry Editor Version 5.00"): the file as the
// platform writes it (UTF-16LE with a byte-order mark, CRLF lines) and as it reads it (that, or
// UTF-8).
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "keyaccess.h"
#include "keyname.h"

namespace qreg {

// The first lines of a file.
CQWString RegFileHeader();
// One key's block: "[name]", its value lines, a blank line.
CQWString RegFileKeyBlock(const CQWString& fullName, const std::vector<Value>& values);
// The bytes of a file: the byte-order mark, then the text in UTF-16LE.
std::string EncodeRegFile(const CQWString& text);

struct RegFileValue {
  CQWString name;       // empty: the default value ("@")
  bool remove = false;  // "name"=-
  DWORD type = REG_NONE;
  std::string data;
};

struct RegFileKey {
  KeyName key;
  bool remove = false;  // [-name]
  std::vector<RegFileValue> values;
};

// The text of a file's bytes: UTF-16 after its byte-order mark, else UTF-8 (with or without one).
CQWString DecodeRegFile(const std::string& bytes);
// Reads the whole text; false with a message naming the line for anything it cannot read.
bool ParseRegFile(const CQWString& text, std::vector<RegFileKey>& keys, CQWString& error);

}  // namespace qreg
