#include "qcompat/com/internal/typelibformat_writer.h"

#include <cstring>
#include <map>

namespace qcompat::tlb {
namespace {

class Out {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    for (BYTE b : g.Data4) U8(b);
  }
  void Desc(const TypeDesc& d) {
    U16(d.vt);
    U8(d.pointerLevels);
    U8(0);
    U32(d.typeRef);
  }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// Identical texts share one entry; offset 0 is the empty text.
class Strings {
 public:
  Strings() { table_.push_back(0); }
  std::uint32_t Add(const std::string& s) {
    if (s.empty()) return 0;
    auto [it, added] = offsets_.emplace(s, static_cast<std::uint32_t>(table_.size()));
    if (added) {
      table_.insert(table_.end(), s.begin(), s.end());
      table_.push_back(0);
    }
    return it->second;
  }
  const std::vector<unsigned char>& table() const { return table_; }

 private:
  std::vector<unsigned char> table_;
  std::map<std::string, std::uint32_t> offsets_;
};

}  // namespace

std::vector<unsigned char> WriteTypeLibrary(const Library& library, std::string* error) {
  Strings strings;
  Out sec[kSectionCount];
  std::uint32_t counts[kSectionCount] = {};

  for (const ImportedLibrary& lib : library.imports) {
    Out& o = sec[kImports];
    o.Guid(lib.libid);
    o.U16(lib.major);
    o.U16(lib.minor);
    o.U32(lib.lcid);
    o.U32(strings.Add(lib.name));
    o.U32(strings.Add(lib.file));
    ++counts[kImports];
  }
  for (const TypeRef& ref : library.typeRefs) {
    Out& o = sec[kTypeRefs];
    o.U32(ref.import);
    o.U32(ref.typeIndex);
    o.Guid(ref.guid);
    o.U32(strings.Add(ref.name));
    o.U16(ref.kind);
    o.U16(0);
    o.U32(ref.typeFlags);
    ++counts[kTypeRefs];
  }
  for (const TypeInfo& type : library.types) {
    Out& o = sec[kTypes];
    o.U16(type.kind);
    o.U16(0);
    o.U32(type.typeFlags);
    o.Guid(type.guid);
    o.U32(strings.Add(type.name));
    o.U32(strings.Add(type.helpString));
    o.U32(type.helpContext);
    o.U16(type.major);
    o.U16(type.minor);
    o.U32(type.baseRef);
    o.U32(counts[kFunctions]);
    o.U32(static_cast<std::uint32_t>(type.functions.size()));
    o.U32(counts[kVariables]);
    o.U32(static_cast<std::uint32_t>(type.variables.size()));
    o.U32(counts[kImplTypes]);
    o.U32(static_cast<std::uint32_t>(type.implTypes.size()));
    o.U16(type.tableSlots);
    o.U16(0);
    o.U32(0);
    o.U32(0);
    ++counts[kTypes];

    for (const Function& f : type.functions) {
      if (f.params.size() > 0xFFFF) {
        if (error) *error = "too many parameters";
        return {};
      }
      Out& fo = sec[kFunctions];
      fo.U32(strings.Add(f.name));
      fo.U32(static_cast<std::uint32_t>(f.memid));
      fo.U16(f.invokeKind);
      fo.U16(f.funcKind);
      fo.U16(f.funcFlags);
      fo.U16(f.slot);
      fo.U32(strings.Add(f.helpString));
      fo.Desc(f.returnType);
      fo.U16(f.returnsHresult ? kFuncReturnsHresult : 0);
      fo.U16(static_cast<std::uint16_t>(f.params.size()));
      fo.U32(counts[kParams]);
      fo.U32(0);
      fo.U32(0);
      ++counts[kFunctions];
      for (const Param& p : f.params) {
        Out& po = sec[kParams];
        po.U32(strings.Add(p.name));
        po.Desc(p.type);
        po.U16(p.flags);
        po.U16(p.variantType);
        po.U16(p.defaultValue.vt);
        po.U16(0);
        po.U32(strings.Add(p.defaultValue.text));
        const VARTYPE dvt = p.defaultValue.vt;
        std::uint64_t raw = static_cast<std::uint64_t>(p.defaultValue.integer);
        if (dvt == 4 || dvt == 5 || dvt == 7) std::memcpy(&raw, &p.defaultValue.real, sizeof raw);
        po.U64(raw);
        ++counts[kParams];
      }
    }
    for (const Variable& v : type.variables) {
      Out& vo = sec[kVariables];
      vo.U32(strings.Add(v.name));
      vo.U32(static_cast<std::uint32_t>(v.memid));
      vo.Desc(v.type);
      vo.U16(v.varFlags);
      vo.U16(v.variantType);
      vo.U32(strings.Add(v.helpString));
      vo.U32(0);
      ++counts[kVariables];
    }
    for (const ImplType& m : type.implTypes) {
      Out& mo = sec[kImplTypes];
      mo.U32(m.typeRef);
      mo.U16(m.flags);
      mo.U16(0);
      ++counts[kImplTypes];
    }
  }
  const std::uint32_t nameOffset = strings.Add(library.name);
  const std::uint32_t helpOffset = strings.Add(library.helpString);
  sec[kStrings].bytes() = strings.table();
  counts[kStrings] = static_cast<std::uint32_t>(strings.table().size());

  std::uint32_t offsets[kSectionCount];
  std::size_t total = kHeaderSize;
  for (std::uint32_t s = 0; s < kSectionCount; ++s) {
    offsets[s] = static_cast<std::uint32_t>(total);
    total += sec[s].bytes().size();
  }
  if (total > 0xFFFFFFFFu) {
    if (error) *error = "type library too large";
    return {};
  }

  Out file;
  for (char c : kMagic) file.U8(static_cast<std::uint8_t>(c));
  file.U16(kFormatVersion);
  file.U16(static_cast<std::uint16_t>(kHeaderSize));
  file.U32(static_cast<std::uint32_t>(total));
  file.Guid(library.libid);
  file.U16(library.major);
  file.U16(library.minor);
  file.U32(library.lcid);
  file.U16(library.sysKind);
  file.U16(library.libFlags);
  file.U32(nameOffset);
  file.U32(helpOffset);
  for (std::uint32_t s = 0; s < kSectionCount; ++s) {
    file.U32(offsets[s]);
    file.U32(counts[s]);
  }
  std::vector<unsigned char>& bytes = file.bytes();
  for (Out& s : sec) bytes.insert(bytes.end(), s.bytes().begin(), s.bytes().end());

  // The reader is the definition of consistency: what it would refuse is never written.
  Library check;
  std::string why;
  if (!ParseTypeLibrary(bytes.data(), bytes.size(), &check, &why)) {
    if (error) *error = "inconsistent library: " + why;
    return {};
  }
  return std::move(bytes);
}

}  // namespace qcompat::tlb
