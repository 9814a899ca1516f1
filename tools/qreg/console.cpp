#include "console.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "narrowtext.h"

namespace qreg {

void Print(const CQWString& line) {
  std::cout << narrowtext::Narrow(line) << '\n';
  std::cout.flush();
}

void PrintError(const CQWString& line) {
  std::cout.flush();
  std::cerr << narrowtext::Narrow(line) << '\n';
}

Answer Ask(const CQWString& question) {
  if (!::isatty(STDIN_FILENO)) return Answer::NotATerminal;
  for (;;) {
    std::cout << narrowtext::Narrow(question) << ' ';
    std::cout.flush();
    std::string reply;
    if (!std::getline(std::cin, reply)) {
      std::cout << '\n';
      return Answer::No;
    }
    for (char& c : reply) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (reply == "y" || reply == "yes") return Answer::Yes;
    if (reply == "n" || reply == "no") return Answer::No;
  }
}

bool FileExists(const CQWString& path) {
  std::error_code ec;
  return std::filesystem::exists(narrowtext::Narrow(path), ec);
}

bool ReadWholeFile(const CQWString& path, std::string& bytes) {
  std::ifstream in(narrowtext::Narrow(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWholeFile(const CQWString& path, const std::string& bytes) {
  std::ofstream out(narrowtext::Narrow(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace qreg
