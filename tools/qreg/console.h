// The tool's platform glue: UTF-8 at the edges (standard streams, file names), the terminal
// question, and whole-file reads and writes. Everything else in qreg holds the platform's wide
// text; narrow text (the arguments, a .reg file in UTF-8) converts through the tools' one
// conversion (tools/narrowtext).
#pragma once

#include <string>

#include "qlib/qutilitylib/qwstring.h"

namespace qreg {

// One line (a newline is added) on standard output or standard error.
void Print(const CQWString& line);
void PrintError(const CQWString& line);

enum class Answer { Yes, No, NotATerminal };
// Asks a Yes/No question on the terminal until it gets an answer; end of input counts as No.
// Without a terminal on standard input nothing is asked.
Answer Ask(const CQWString& question);

bool FileExists(const CQWString& path);
bool ReadWholeFile(const CQWString& path, std::string& bytes);
bool WriteWholeFile(const CQWString& path, const std::string& bytes);

}  // namespace qreg
