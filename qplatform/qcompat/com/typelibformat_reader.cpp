#include "qcompat/com/internal/typelibformat_reader.h"

#include <cstring>

namespace qcompat::tlb {
namespace {

// Every read goes through a Cursor bounded by its record; a failure is kept, not thrown, so a
// hostile file cannot take any path but "refused".
class Bytes {
 public:
  Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t size() const { return size_; }
  bool Has(std::size_t offset, std::size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8)); }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(data_[at]) | (static_cast<std::uint32_t>(data_[at + 1]) << 8) |
           (static_cast<std::uint32_t>(data_[at + 2]) << 16) | (static_cast<std::uint32_t>(data_[at + 3]) << 24);
  }
  std::uint64_t U64(std::size_t at) const { return U32(at) | (static_cast<std::uint64_t>(U32(at + 4)) << 32); }
  GUID Guid(std::size_t at) const {
    GUID g{};
    g.Data1 = U32(at);
    g.Data2 = U16(at + 4);
    g.Data3 = U16(at + 6);
    std::memcpy(g.Data4, data_ + at + 8, 8);
    return g;
  }
  const unsigned char* At(std::size_t at) const { return data_ + at; }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

struct SectionSpan {
  std::size_t offset = 0;
  std::uint32_t count = 0;
};

class Parser {
 public:
  Parser(const unsigned char* data, std::size_t size, std::string* error) : bytes_(data, size), error_(error) {}

  bool Run(Library* out);

 private:
  bool Fail(const char* why) {
    if (error_) *error_ = why;
    return false;
  }
  std::size_t Record(Section s, std::uint32_t index) const {
    return sections_[s].offset + static_cast<std::size_t>(index) * kRecordSize[s];
  }
  bool String(std::uint32_t offset, std::string* out);
  bool Desc(std::size_t at, TypeDesc* out);
  bool Range(Section s, std::uint32_t first, std::uint32_t count) const {
    return first <= sections_[s].count && count <= sections_[s].count - first;
  }
  bool ReadType(std::uint32_t index, TypeInfo* out);
  bool ReadFunction(std::uint32_t index, bool dispatchOnly, Function* out);
  bool ReadParam(std::uint32_t index, Param* out);

  Bytes bytes_;
  std::string* error_;
  SectionSpan sections_[kSectionCount];
  std::uint32_t typeRefCount_ = 0;
  // Where the next run of each member table must start: runs follow one another, so no record
  // is read twice and the parse stays linear in the size of the data.
  std::uint32_t nextFunc_ = 0, nextParam_ = 0, nextVar_ = 0, nextImpl_ = 0;
};

bool Parser::String(std::uint32_t offset, std::string* out) {
  const SectionSpan& s = sections_[kStrings];
  if (offset >= s.count) return Fail("string offset outside the string table");
  const unsigned char* begin = bytes_.At(s.offset + offset);
  const void* nul = std::memchr(begin, 0, s.count - offset);
  if (!nul) return Fail("string not terminated inside the string table");
  out->assign(reinterpret_cast<const char*>(begin), static_cast<const unsigned char*>(nul) - begin);
  return true;
}

bool Parser::Desc(std::size_t at, TypeDesc* out) {
  out->vt = bytes_.U16(at);
  out->pointerLevels = *bytes_.At(at + 2);
  out->typeRef = bytes_.U32(at + 4);
  const bool userDefined = (out->vt & 0x0fff) == 29;  // VT_USERDEFINED
  if (userDefined ? out->typeRef >= typeRefCount_ : out->typeRef != kNone)
    return Fail("type description with a bad type reference");
  return true;
}

bool Parser::ReadParam(std::uint32_t index, Param* out) {
  const std::size_t at = Record(kParams, index);
  if (!String(bytes_.U32(at), &out->name) || !Desc(at + 4, &out->type)) return false;
  out->flags = bytes_.U16(at + 12);
  out->variantType = bytes_.U16(at + 14);
  out->defaultValue.vt = bytes_.U16(at + 16);
  if (!String(bytes_.U32(at + 20), &out->defaultValue.text)) return false;
  const std::uint64_t raw = bytes_.U64(at + 24);
  const VARTYPE dvt = out->defaultValue.vt;
  if (dvt == 4 || dvt == 5 || dvt == 7) {  // VT_R4, VT_R8, VT_DATE
    std::memcpy(&out->defaultValue.real, &raw, sizeof raw);
  } else {
    out->defaultValue.integer = static_cast<std::int64_t>(raw);
  }
  return true;
}

bool Parser::ReadFunction(std::uint32_t index, bool dispatchOnly, Function* out) {
  const std::size_t at = Record(kFunctions, index);
  if (!String(bytes_.U32(at), &out->name) || !String(bytes_.U32(at + 16), &out->helpString) ||
      !Desc(at + 20, &out->returnType))
    return false;
  out->memid = static_cast<std::int32_t>(bytes_.U32(at + 4));
  out->invokeKind = bytes_.U16(at + 8);
  out->funcKind = bytes_.U16(at + 10);
  out->funcFlags = bytes_.U16(at + 12);
  out->slot = bytes_.U16(at + 14);
  out->returnsHresult = (bytes_.U16(at + 28) & kFuncReturnsHresult) != 0;
  if (dispatchOnly != (out->slot == kNoSlot)) return Fail("function slot does not fit its type's kind");
  const std::uint16_t count = bytes_.U16(at + 30);
  const std::uint32_t first = bytes_.U32(at + 32);
  if (!Range(kParams, first, count)) return Fail("function parameters outside the parameter table");
  if (first != nextParam_) return Fail("parameter runs out of order");
  nextParam_ += count;
  out->params.resize(count);
  bool retval = false;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (!ReadParam(first + i, &out->params[i])) return false;
    // A call has one place for its result; the runtime's argument layout relies on it.
    if (out->params[i].flags & kParamflagRetval) {
      if (retval) return Fail("function with more than one retval parameter");
      retval = true;
    }
  }
  return true;
}

bool Parser::ReadType(std::uint32_t index, TypeInfo* out) {
  const std::size_t at = Record(kTypes, index);
  out->kind = bytes_.U16(at);
  if (out->kind > kTkindUnion) return Fail("unknown type kind");
  out->typeFlags = bytes_.U32(at + 4);
  out->guid = bytes_.Guid(at + 8);
  if (!String(bytes_.U32(at + 24), &out->name) || !String(bytes_.U32(at + 28), &out->helpString)) return false;
  out->helpContext = bytes_.U32(at + 32);
  out->major = bytes_.U16(at + 36);
  out->minor = bytes_.U16(at + 38);
  out->baseRef = bytes_.U32(at + 40);
  if (out->baseRef != kNone && out->baseRef >= typeRefCount_) return Fail("base type reference out of range");
  out->tableSlots = bytes_.U16(at + 68);

  const std::uint32_t firstFunc = bytes_.U32(at + 44), funcCount = bytes_.U32(at + 48);
  const std::uint32_t firstVar = bytes_.U32(at + 52), varCount = bytes_.U32(at + 56);
  const std::uint32_t firstImpl = bytes_.U32(at + 60), implCount = bytes_.U32(at + 64);
  if (!Range(kFunctions, firstFunc, funcCount) || !Range(kVariables, firstVar, varCount) ||
      !Range(kImplTypes, firstImpl, implCount))
    return Fail("type members outside their tables");
  if (firstFunc != nextFunc_ || firstVar != nextVar_ || firstImpl != nextImpl_)
    return Fail("type member runs out of order");
  nextFunc_ += funcCount;
  nextVar_ += varCount;
  nextImpl_ += implCount;

  const bool dispatchOnly = out->kind == kTkindDispatch && !(out->typeFlags & kTypeflagDual);
  out->functions.resize(funcCount);
  for (std::uint32_t i = 0; i < funcCount; ++i) {
    Function& f = out->functions[i];
    if (!ReadFunction(firstFunc + i, dispatchOnly, &f)) return false;
    if (f.slot != kNoSlot && f.slot >= out->tableSlots) return Fail("function slot beyond the type's table");
  }
  out->variables.resize(varCount);
  for (std::uint32_t i = 0; i < varCount; ++i) {
    const std::size_t v = Record(kVariables, firstVar + i);
    Variable& var = out->variables[i];
    if (!String(bytes_.U32(v), &var.name) || !Desc(v + 8, &var.type) || !String(bytes_.U32(v + 20), &var.helpString))
      return false;
    var.memid = static_cast<std::int32_t>(bytes_.U32(v + 4));
    var.varFlags = bytes_.U16(v + 16);
    var.variantType = bytes_.U16(v + 18);
  }
  out->implTypes.resize(implCount);
  for (std::uint32_t i = 0; i < implCount; ++i) {
    const std::size_t m = Record(kImplTypes, firstImpl + i);
    out->implTypes[i].typeRef = bytes_.U32(m);
    out->implTypes[i].flags = bytes_.U16(m + 4);
    if (out->implTypes[i].typeRef >= typeRefCount_) return Fail("implemented type reference out of range");
  }
  return true;
}

bool Parser::Run(Library* out) {
  if (!bytes_.Has(0, kHeaderSize)) return Fail("shorter than the header");
  if (std::memcmp(bytes_.At(0), kMagic, sizeof kMagic) != 0) return Fail("not a type library (bad magic)");
  if (bytes_.U16(4) != kFormatVersion) return Fail("unsupported format version");
  if (bytes_.U16(6) != kHeaderSize) return Fail("bad header size");
  if (bytes_.U32(8) > bytes_.size()) return Fail("truncated: shorter than its recorded size");
  if (bytes_.U32(8) < kHeaderSize) return Fail("recorded size smaller than the header");
  bytes_ = Bytes(bytes_.At(0), bytes_.U32(8));  // trailing bytes beyond the recorded size are ignored

  for (std::uint32_t s = 0; s < kSectionCount; ++s) {
    sections_[s].offset = bytes_.U32(48 + 8 * s);
    sections_[s].count = bytes_.U32(52 + 8 * s);
    const std::uint64_t length = static_cast<std::uint64_t>(sections_[s].count) * kRecordSize[s];
    if (sections_[s].offset < kHeaderSize || length > bytes_.size() || !bytes_.Has(sections_[s].offset, length))
      return Fail("section outside the file");
  }
  if (sections_[kStrings].count == 0 || *bytes_.At(sections_[kStrings].offset) != 0)
    return Fail("string table must start with the empty text");

  out->libid = bytes_.Guid(12);
  out->major = bytes_.U16(28);
  out->minor = bytes_.U16(30);
  out->lcid = bytes_.U32(32);
  out->sysKind = bytes_.U16(36);
  out->libFlags = bytes_.U16(38);
  if (!String(bytes_.U32(40), &out->name) || !String(bytes_.U32(44), &out->helpString)) return false;

  out->imports.resize(sections_[kImports].count);
  for (std::uint32_t i = 0; i < sections_[kImports].count; ++i) {
    const std::size_t at = Record(kImports, i);
    ImportedLibrary& lib = out->imports[i];
    lib.libid = bytes_.Guid(at);
    lib.major = bytes_.U16(at + 16);
    lib.minor = bytes_.U16(at + 18);
    lib.lcid = bytes_.U32(at + 20);
    if (!String(bytes_.U32(at + 24), &lib.name) || !String(bytes_.U32(at + 28), &lib.file)) return false;
  }

  typeRefCount_ = sections_[kTypeRefs].count;
  const std::uint32_t typeCount = sections_[kTypes].count;
  out->typeRefs.resize(typeRefCount_);
  for (std::uint32_t i = 0; i < typeRefCount_; ++i) {
    const std::size_t at = Record(kTypeRefs, i);
    TypeRef& ref = out->typeRefs[i];
    ref.import = bytes_.U32(at);
    ref.typeIndex = bytes_.U32(at + 4);
    ref.guid = bytes_.Guid(at + 8);
    if (!String(bytes_.U32(at + 24), &ref.name)) return false;
    ref.kind = bytes_.U16(at + 28);
    ref.typeFlags = bytes_.U32(at + 32);
    const bool local = ref.import == kNone;
    if (local ? ref.typeIndex >= typeCount : (ref.import >= out->imports.size() || ref.typeIndex != kNone))
      return Fail("type reference to nowhere");
  }

  out->types.resize(typeCount);
  for (std::uint32_t i = 0; i < typeCount; ++i)
    if (!ReadType(i, &out->types[i])) return false;
  return true;
}

}  // namespace

bool ParseTypeLibrary(const void* data, std::size_t size, Library* out, std::string* error) {
  if (!data || !out) {
    if (error) *error = "no data";
    return false;
  }
  *out = Library{};
  Parser parser(static_cast<const unsigned char*>(data), size, error);
  return parser.Run(out);
}

}  // namespace qcompat::tlb
