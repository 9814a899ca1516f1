// The tool's platform glue: UTF-8 at the edges (arguments, standard streams, file names), the
// terminal question, and whole-file reads and writes. Everything else in qreg is UTF-16 text.
#pragma once

#include <string>
#include <string_view>

namespace qreg {

using Text = std::u16string;

// Ill-formed input becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
Text FromUtf8(std::string_view text);

// One line (a newline is added) on standard output or standard error.
void Print(const Text& line);
void PrintError(const Text& line);

enum class Answer { Yes, No, NotATerminal };
// Asks a Yes/No question on the terminal until it gets an answer; end of input counts as No.
// Without a terminal on standard input nothing is asked.
Answer Ask(const Text& question);

bool FileExists(const Text& path);
bool ReadWholeFile(const Text& path, std::string& bytes);
bool WriteWholeFile(const Text& path, const std::string& bytes);

}  // namespace qreg
