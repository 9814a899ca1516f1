// The type library parser on untrusted bytes, two ways: the input as a whole library, and the
// input as byte edits to a small valid library (which reaches the checks of the inner records far
// sooner than random data does). Whatever parses must write back to bytes that parse and write
// back to the very same bytes (compared as bytes, since a NaN default value is unequal to itself).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qcompat/com/internal/typelibformat_reader.h"
#include "qcompat/com/internal/typelibformat_writer.h"

namespace {

namespace tlb = qcompat::tlb;

std::vector<unsigned char> Seed() {
  tlb::Library lib;
  lib.name = "Seed";
  lib.imports.push_back({GUID{1, 2, 3, {4}}, 2, 0, 0, "stdole", "stdole2.tlb"});
  lib.typeRefs.push_back({0, tlb::kNone, GUID{5, 6, 7, {8}}, "IDispatch", tlb::kTkindInterface, 0});
  lib.typeRefs.push_back({tlb::kNone, 0, GUID{9, 1, 1, {1}}, "IThing", tlb::kTkindDispatch, 0});
  tlb::TypeInfo thing;
  thing.kind = tlb::kTkindDispatch;
  thing.typeFlags = tlb::kTypeflagDual;
  thing.name = "IThing";
  thing.baseRef = 0;
  thing.tableSlots = 8;
  tlb::Function f;
  f.name = "Do";
  f.slot = 7;
  f.params.push_back({"a", {29, 1, 1}, tlb::kParamflagIn, 9, {3, 5, 0, ""}});
  thing.functions.push_back(f);
  lib.types.push_back(thing);
  tlb::TypeInfo coclass;
  coclass.kind = tlb::kTkindCoclass;
  coclass.name = "Thing";
  coclass.implTypes.push_back({1, tlb::kImplflagDefault});
  lib.types.push_back(coclass);
  std::string why;
  return tlb::WriteTypeLibrary(lib, &why);
}

void Check(const std::vector<unsigned char>& bytes) {
  tlb::Library lib;
  std::string why;
  if (!tlb::ParseTypeLibrary(bytes.data(), bytes.size(), &lib, &why)) {
    if (why.empty()) __builtin_trap();
    return;
  }
  const std::vector<unsigned char> again = tlb::WriteTypeLibrary(lib, &why);
  tlb::Library back;
  if (again.empty() || !tlb::ParseTypeLibrary(again.data(), again.size(), &back, &why)) __builtin_trap();
  if (tlb::WriteTypeLibrary(back, &why) != again) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(std::vector<unsigned char>(data, data + size));
  static const std::vector<unsigned char> seed = Seed();
  std::vector<unsigned char> edited = seed;
  for (std::size_t i = 0; i + 1 < size; i += 2) edited[data[i] % edited.size()] = data[i + 1];
  Check(edited);
  return 0;
}
