// The operations of qreg; each takes the arguments after its name and returns the exit code
// (0 success, 1 failure).
#pragma once

#include <vector>

#include "console.h"

namespace qreg {

int Query(const std::vector<CQWString>& args);
int Add(const std::vector<CQWString>& args);
int Delete(const std::vector<CQWString>& args);
int Export(const std::vector<CQWString>& args);
int Import(const std::vector<CQWString>& args);

// "ERROR: Invalid syntax." with the pointer to the operation's usage; returns 1.
int SyntaxError(const CQWString& operation);
// "ERROR: Invalid key name." with the same pointer; returns 1.
int InvalidKeyName(const CQWString& operation);
// Prints the usage of one operation (or of the tool for an empty name); returns 0.
int Usage(const CQWString& operation);

}  // namespace qreg
