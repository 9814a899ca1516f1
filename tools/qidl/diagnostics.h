// The one kind of failure of the generator: a located message, printed by main() as
// "file:line: error: message" before it exits non-zero.
#pragma once

#include <stdexcept>
#include <string>

namespace qidl {

class IdlError : public std::runtime_error {
 public:
  IdlError(const std::string& file, int line, const std::string& message)
      : std::runtime_error(file + ":" + std::to_string(line) + ": error: " + message) {}
};

}  // namespace qidl
