// typelibslots FILE.tlb: lists the table slots and DISPIDs of a type library of our format
// (slotlisting.h), as tests/win32/typelibslots lists the platform's format, so that the two
// listings of the same .idl file compare as text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qcompat/com/internal/typelibformat_reader.h"
#include "slotlisting.h"

namespace {

namespace tlb = qcompat::tlb;

void Print(const tlb::TypeInfo& type) {
  const bool dual = (type.typeFlags & tlb::kTypeflagDual) != 0;
  const char* kind = type.kind == tlb::kTkindInterface ? "interface" : dual ? "dual" : "dispinterface";
  std::vector<typelibslots::Member> members;
  for (const tlb::Function& f : type.functions) {
    members.push_back({f.slot == tlb::kNoSlot ? -1 : f.slot, static_cast<long>(f.memid), f.invokeKind, f.name});
  }
  for (const tlb::Variable& v : type.variables) members.push_back({-1, static_cast<long>(v.memid), 0, v.name});
  typelibslots::PrintInterface(kind, type.name, type.tableSlots, members);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: typelibslots FILE.tlb\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "typelibslots: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tlb::Library library;
  std::string error;
  if (!tlb::ParseTypeLibrary(bytes.data(), bytes.size(), &library, &error)) {
    std::fprintf(stderr, "typelibslots: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  for (const tlb::TypeInfo& type : library.types) {
    if (type.kind == tlb::kTkindInterface || type.kind == tlb::kTkindDispatch) Print(type);
  }
  return 0;
}
