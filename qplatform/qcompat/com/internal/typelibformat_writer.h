// Writes a Library (typelibformat_reader.h) as the bytes of our type library format, the exact
// inverse of ParseTypeLibrary. The qidl generator writes `.tlb` files with it.
// Contract: the library must be consistent (every reference index valid; at most 65535 parameters
// per function); on an inconsistent library it returns an empty vector and sets *error.
#pragma once

#include <string>
#include <vector>

#include "qcompat/com/internal/typelibformat_reader.h"

namespace qcompat::tlb {

std::vector<unsigned char> WriteTypeLibrary(const Library& library, std::string* error);

}  // namespace qcompat::tlb
