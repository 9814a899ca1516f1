// Texts for the concurrent debugger-output tests: each names its writer and sequence number and
// carries a padding whose length follows from both, so that a text cut or mixed with another one
// is seen.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace debuglines {

inline std::string Line(int writer, int seq) {
  const size_t pad = static_cast<size_t>((writer * 131 + seq * 37) % 600);
  std::string line = "w";
  line += std::to_string(writer);
  line += " n";
  line += std::to_string(seq);
  line += ' ';
  line.append(pad, static_cast<char>('a' + writer % 26));
  line += '\n';
  return line;
}

// Every text of every writer appears whole, once, and each writer's texts in the order written.
inline void ExpectWholeTexts(const std::string& output, int writers, int perWriter) {
  std::vector<int> next(static_cast<size_t>(writers), 0);
  std::istringstream in(output);
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    int writer = -1, seq = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "w%d n%d ", &writer, &seq), 2) << "mixed text: " << line.substr(0, 80);
    ASSERT_TRUE(writer >= 0 && writer < writers) << line.substr(0, 80);
    ASSERT_EQ(line + "\n", Line(writer, seq)) << "cut or mixed text";
    ASSERT_EQ(seq, next[static_cast<size_t>(writer)]++) << "out of order for writer " << writer;
  }
  EXPECT_EQ(lines, writers * perWriter);
}

}  // namespace debuglines
