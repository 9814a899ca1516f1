// The operations of qreg; each takes the arguments after its name and returns the exit code
// (0 success, 1 failure).
#pragma once

#include <vector>

#include "console.h"

namespace qreg {

int Query(const std::vector<Text>& args);
int Add(const std::vector<Text>& args);
int Delete(const std::vector<Text>& args);
int Export(const std::vector<Text>& args);
int Import(const std::vector<Text>& args);

// "ERROR: Invalid syntax." with the pointer to the operation's usage; returns 1.
int SyntaxError(const Text& operation);
// "ERROR: Invalid key name." with the same pointer; returns 1.
int InvalidKeyName(const Text& operation);
// Prints the usage of one operation (or of the tool for an empty name); returns 0.
int Usage(const Text& operation);

}  // namespace qreg
