// Reads a definition file (and, recursively, the files it imports) into a Module. Syntax errors
// throw IdlError "file:line: error: expected <what>, found <token>".
#pragma once

#include <string>
#include <vector>

#include "ast.h"

namespace qidl {

struct ParseOptions {
  std::vector<std::string> importDirs;  // searched after the importing file's own directory
};

// `readFiles` collects every file read (the main file first), for the build's dependency file.
Module ParseModule(const std::string& path, const ParseOptions& options, std::vector<std::string>* readFiles);

// Finds an imported file: the importer's directory first, then the import directories. Empty when
// it is nowhere.
std::string FindImport(const std::string& name, const std::string& importer, const std::vector<std::string>& dirs);

}  // namespace qidl
