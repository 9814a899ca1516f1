#include "qcompat/eventlog/internal/messagefile.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "qcompat/base/internal/utf.h"

namespace qcompat::eventlog {
namespace {

constexpr WORD kDosMagic = 0x5A4D;           // "MZ"
constexpr DWORD kPeSignature = 0x00004550;   // "PE\0\0"
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kLfanewOffset = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr WORD kPe32Magic = 0x10B;
constexpr WORD kPe32PlusMagic = 0x20B;
constexpr DWORD kMaxDataDirectories = 16;
constexpr DWORD kMaxSections = 96;  // the loader's own limit
constexpr std::size_t kSectionHeaderSize = 40;
constexpr DWORD kResourceDirectoryIndex = 2;
constexpr std::size_t kResourceDirectorySize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kResourceDataEntrySize = 16;
constexpr DWORD kHighBit = 0x80000000;
constexpr DWORD kRtMessageTable = 11;
constexpr DWORD kMessageTableId = 1;
constexpr std::size_t kMessageBlockSize = 12;
constexpr std::size_t kMessageEntryHeaderSize = 4;
constexpr WORD kEntryAnsi = 0x0000;
constexpr WORD kEntryUnicode = 0x0001;
constexpr WORD kEntryUtf8 = 0x0002;

// A little-endian view of untrusted bytes. Callers ask Holds() before every read; the
// arithmetic is done in 64 bits on 32-bit fields, so it cannot overflow.
class Bytes {
 public:
  explicit Bytes(std::span<const BYTE> bytes) : bytes_(bytes) {}
  std::uint64_t size() const { return bytes_.size(); }
  bool Holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  WORD U16(std::uint64_t at) const { return static_cast<WORD>(bytes_[at] | (bytes_[at + 1] << 8)); }
  DWORD U32(std::uint64_t at) const { return U16(at) | (static_cast<DWORD>(U16(at + 2)) << 16); }
  ULONGLONG U64(std::uint64_t at) const { return U32(at) | (static_cast<ULONGLONG>(U32(at + 4)) << 32); }
  Bytes Sub(std::uint64_t offset, std::uint64_t length) const { return Bytes(bytes_.subspan(offset, length)); }
  const BYTE* At(std::uint64_t offset) const { return bytes_.data() + offset; }

 private:
  std::span<const BYTE> bytes_;
};

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

PeResult Fail(PeCheck check, std::string detail) { return PeResult{check, std::move(detail)}; }

// The file offset of [rva, rva + length) when it lies inside one section's file data, and how
// many bytes of that section follow it.
struct Mapped {
  std::uint64_t Offset;
  std::uint64_t Available;
};

std::optional<Mapped> MapRva(const PeHeaders& headers, DWORD rva, std::uint64_t length) {
  for (const PeSection& s : headers.Sections) {
    // Bytes past VirtualSize are not part of the section in memory, even when the file has them.
    std::uint64_t extent = s.SizeOfRawData;
    if (s.VirtualSize != 0) extent = std::min<std::uint64_t>(extent, s.VirtualSize);
    if (rva < s.VirtualAddress) continue;
    const std::uint64_t into = rva - s.VirtualAddress;
    if (into >= extent || length > extent - into) continue;
    return Mapped{s.PointerToRawData + into, extent - into};
  }
  return std::nullopt;
}

struct DirectoryEntry {
  DWORD Name;
  DWORD OffsetToData;
  bool IsId() const { return (Name & kHighBit) == 0; }
  bool IsDirectory() const { return (OffsetToData & kHighBit) != 0; }
  DWORD Offset() const { return OffsetToData & ~kHighBit; }
};

PeResult ReadDirectory(const Bytes& res, std::uint64_t offset, const char* level,
                       std::vector<DirectoryEntry>& entries) {
  if (!res.Holds(offset, kResourceDirectorySize)) {
    return Fail(PeCheck::ResourceDirectory, std::string("the ") + level + " directory at resource offset " +
                                                Hex(offset) + " runs past the " + std::to_string(res.size()) +
                                                " bytes of resource data");
  }
  const std::uint64_t count = std::uint64_t{res.U16(offset + 12)} + res.U16(offset + 14);
  const std::uint64_t first = offset + kResourceDirectorySize;
  if (!res.Holds(first, count * kResourceEntrySize)) {
    return Fail(PeCheck::ResourceDirectory, std::string("the ") + std::to_string(count) + " entries of the " + level +
                                                " directory at resource offset " + Hex(offset) +
                                                " run past the resource data");
  }
  entries.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = first + i * kResourceEntrySize;
    entries.push_back({res.U32(at), res.U32(at + 4)});
  }
  return {};
}

const DirectoryEntry* FindId(const std::vector<DirectoryEntry>& entries, DWORD id) {
  for (const auto& e : entries) {
    if (e.IsId() && (e.Name & 0xFFFF) == id) return &e;
  }
  return nullptr;
}

std::u16string DecodeUtf16(const Bytes& text) {
  std::u16string out;
  for (std::uint64_t i = 0; i + 1 < text.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(text.U16(i));
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

std::u16string DecodeNarrow(const Bytes& text) {
  // The ANSI code page of this platform is UTF-8, so ANSI entries decode as UTF-8 too.
  const char* begin = reinterpret_cast<const char*>(text.At(0));
  std::uint64_t length = 0;
  while (length < text.size() && begin[length] != '\0') ++length;
  return FromUtf8(std::string_view(begin, length));
}

// MESSAGE_RESOURCE_DATA: a block count, the blocks (LowId, HighId, OffsetToEntries), and for each
// block one MESSAGE_RESOURCE_ENTRY (Length, Flags, text) per ID of its range, back to back.
PeResult ReadMessageData(const Bytes& data, MessageTable& table) {
  if (!data.Holds(0, 4)) return Fail(PeCheck::MessageBlocks, "the message table data is too short for its block count");
  const std::uint64_t blocks = data.U32(0);
  const std::uint64_t blocksEnd = 4 + blocks * kMessageBlockSize;
  if (!data.Holds(4, blocks * kMessageBlockSize)) {
    return Fail(PeCheck::MessageBlocks, std::to_string(blocks) + " message blocks do not fit in the " +
                                            std::to_string(data.size()) + " bytes of message table data");
  }
  // Entries never share bytes and each takes at least its header, so a table whose blocks claim
  // more than this is malformed; the budgets also bound the work on hostile input.
  std::uint64_t entriesLeft = data.size() / kMessageEntryHeaderSize;
  std::uint64_t bytesLeft = data.size();
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const std::uint64_t at = 4 + b * kMessageBlockSize;
    const DWORD low = data.U32(at), high = data.U32(at + 4), offset = data.U32(at + 8);
    const std::string block = "message block " + std::to_string(b) + " (IDs " + std::to_string(low) + " to " +
                              std::to_string(high) + ")";
    if (high < low) return Fail(PeCheck::MessageBlocks, block + " ends before it starts");
    const std::uint64_t count = std::uint64_t{high} - low + 1;
    if (count > entriesLeft) {
      return Fail(PeCheck::MessageBlocks, block + " claims more entries than the message table data can hold");
    }
    entriesLeft -= count;
    if (offset < blocksEnd || offset > data.size()) {
      return Fail(PeCheck::MessageBlocks, block + " has its entries at " + Hex(offset) +
                                              ", outside the entry area of the message table data");
    }
    std::uint64_t pos = offset;
    for (std::uint64_t k = 0; k < count; ++k) {
      const DWORD id = static_cast<DWORD>(low + k);
      const std::string entry = "the entry of message " + std::to_string(id) + " at " + Hex(pos);
      if (!data.Holds(pos, kMessageEntryHeaderSize)) return Fail(PeCheck::MessageEntry, entry + " runs past the data");
      const WORD length = data.U16(pos), flags = data.U16(pos + 2);
      if (length < kMessageEntryHeaderSize) {
        return Fail(PeCheck::MessageEntry, entry + " has length " + std::to_string(length) + ", shorter than its header");
      }
      if (!data.Holds(pos, length)) {
        return Fail(PeCheck::MessageEntry, entry + " has length " + std::to_string(length) + " and runs past the data");
      }
      if (length > bytesLeft) return Fail(PeCheck::MessageEntry, entry + " overlaps other entries");
      bytesLeft -= length;
      const Bytes text = data.Sub(pos + kMessageEntryHeaderSize, length - kMessageEntryHeaderSize);
      MessageEntry message{id, {}};
      if (flags == kEntryUnicode) {
        message.Text = DecodeUtf16(text);
      } else if (flags == kEntryAnsi || flags == kEntryUtf8) {
        message.Text = DecodeNarrow(text);
      } else {
        return Fail(PeCheck::MessageEntry, entry + " has unknown flags " + Hex(flags));
      }
      table.Messages.push_back(std::move(message));
      pos += length;
    }
  }
  std::stable_sort(table.Messages.begin(), table.Messages.end(),
                   [](const MessageEntry& a, const MessageEntry& b) { return a.Id < b.Id; });
  table.Messages.erase(std::unique(table.Messages.begin(), table.Messages.end(),
                                   [](const MessageEntry& a, const MessageEntry& b) { return a.Id == b.Id; }),
                       table.Messages.end());
  return {};
}

}  // namespace

const char* PeCheckName(PeCheck check) {
  switch (check) {
    case PeCheck::Ok: return "no check failed";
    case PeCheck::DosHeader: return "DOS header";
    case PeCheck::PeHeaderOffset: return "PE header offset";
    case PeCheck::PeSignature: return "PE signature";
    case PeCheck::OptionalHeader: return "optional header";
    case PeCheck::OptionalMagic: return "optional header magic";
    case PeCheck::DataDirectories: return "data directories";
    case PeCheck::SectionTable: return "section table";
    case PeCheck::SectionData: return "section data";
    case PeCheck::NoResources: return "resource data directory";
    case PeCheck::ResourceLocation: return "resource location";
    case PeCheck::ResourceDirectory: return "resource directory bounds";
    case PeCheck::ResourceTree: return "resource tree";
    case PeCheck::NoMessageTable: return "message table resource";
    case PeCheck::MessageBlocks: return "message blocks";
    case PeCheck::MessageEntry: return "message entry";
  }
  return "unknown check";
}

std::string PeResult::Describe() const {
  if (Check == PeCheck::Ok) return PeCheckName(Check);
  return std::string(PeCheckName(Check)) + " check failed: " + Detail;
}

const std::u16string* MessageTable::Find(DWORD id) const {
  auto it = std::lower_bound(Messages.begin(), Messages.end(), id,
                             [](const MessageEntry& e, DWORD wanted) { return e.Id < wanted; });
  return it != Messages.end() && it->Id == id ? &it->Text : nullptr;
}

const MessageTable* MessageFile::ForLanguage(WORD language) const {
  constexpr WORD kPrimaryMask = 0x3FF;
  constexpr WORD kUsEnglish = 0x0409;
  auto find = [&](auto&& matches) -> const MessageTable* {
    for (const auto& t : Tables) {
      if (matches(t.Language)) return &t;
    }
    return nullptr;
  };
  if (auto* t = find([&](WORD l) { return l == language; })) return t;
  if (auto* t = find([&](WORD l) { return (l & kPrimaryMask) == (language & kPrimaryMask); })) return t;
  if (auto* t = find([](WORD l) { return (l & kPrimaryMask) == 0; })) return t;
  if (auto* t = find([](WORD l) { return l == kUsEnglish; })) return t;
  return Tables.empty() ? nullptr : &Tables.front();
}

PeResult ReadPeHeaders(std::span<const BYTE> image, PeHeaders& headers) {
  headers = PeHeaders{};
  const Bytes file(image);
  if (!file.Holds(0, kDosHeaderSize)) {
    return Fail(PeCheck::DosHeader, "the file has " + std::to_string(file.size()) + " bytes, fewer than a DOS header");
  }
  if (file.U16(0) != kDosMagic) return Fail(PeCheck::DosHeader, "the file does not start with \"MZ\"");

  const DWORD lfanew = file.U32(kLfanewOffset);
  headers.PeHeaderOffset = lfanew;
  if (!file.Holds(lfanew, 4 + kCoffHeaderSize)) {
    return Fail(PeCheck::PeHeaderOffset, "e_lfanew " + Hex(lfanew) + " leaves no room for the PE signature and " +
                                             "COFF header in " + std::to_string(file.size()) + " bytes");
  }
  if (file.U32(lfanew) != kPeSignature) {
    return Fail(PeCheck::PeSignature, "no \"PE\\0\\0\" at e_lfanew " + Hex(lfanew));
  }

  const std::uint64_t coff = std::uint64_t{lfanew} + 4;
  headers.Machine = file.U16(coff);
  headers.NumberOfSections = file.U16(coff + 2);
  headers.TimeDateStamp = file.U32(coff + 4);
  headers.SizeOfOptionalHeader = file.U16(coff + 16);
  headers.Characteristics = file.U16(coff + 18);

  const std::uint64_t opt = coff + kCoffHeaderSize;
  if (headers.SizeOfOptionalHeader < 2 || !file.Holds(opt, headers.SizeOfOptionalHeader)) {
    return Fail(PeCheck::OptionalHeader, "SizeOfOptionalHeader " + std::to_string(headers.SizeOfOptionalHeader) +
                                             " at " + Hex(opt) + " does not fit in the file");
  }
  headers.Magic = file.U16(opt);
  const bool plus = headers.Magic == kPe32PlusMagic;
  if (headers.Magic != kPe32Magic && !plus) {
    return Fail(PeCheck::OptionalMagic, "magic " + Hex(headers.Magic) + " is neither PE32 (0x10B) nor PE32+ (0x20B)");
  }
  const std::uint64_t directoriesAt = plus ? 112 : 96;
  if (headers.SizeOfOptionalHeader < directoriesAt) {
    return Fail(PeCheck::OptionalHeader, "SizeOfOptionalHeader " + std::to_string(headers.SizeOfOptionalHeader) +
                                             " is too small for a " + (plus ? "PE32+" : "PE32") + " optional header");
  }
  headers.AddressOfEntryPoint = file.U32(opt + 16);
  headers.ImageBase = plus ? file.U64(opt + 24) : file.U32(opt + 28);
  headers.SectionAlignment = file.U32(opt + 32);
  headers.FileAlignment = file.U32(opt + 36);
  headers.SizeOfImage = file.U32(opt + 56);
  headers.SizeOfHeaders = file.U32(opt + 60);
  headers.CheckSum = file.U32(opt + 64);
  headers.Subsystem = file.U16(opt + 68);
  headers.DllCharacteristics = file.U16(opt + 70);
  headers.NumberOfRvaAndSizes = file.U32(directoriesAt - 4 + opt);

  // Entries past the sixteenth have no meaning; the loader ignores them too.
  const std::uint64_t directories = std::min(headers.NumberOfRvaAndSizes, kMaxDataDirectories);
  if (directoriesAt + directories * 8 > headers.SizeOfOptionalHeader) {
    return Fail(PeCheck::DataDirectories, std::to_string(headers.NumberOfRvaAndSizes) +
                                              " data directories do not fit in SizeOfOptionalHeader " +
                                              std::to_string(headers.SizeOfOptionalHeader));
  }
  for (std::uint64_t i = 0; i < directories; ++i) {
    const std::uint64_t at = opt + directoriesAt + i * 8;
    headers.DataDirectories.push_back({file.U32(at), file.U32(at + 4)});
  }

  const std::uint64_t table = opt + headers.SizeOfOptionalHeader;
  if (headers.NumberOfSections > kMaxSections) {
    return Fail(PeCheck::SectionTable, std::to_string(headers.NumberOfSections) + " sections, more than " +
                                           std::to_string(kMaxSections));
  }
  if (!file.Holds(table, headers.NumberOfSections * kSectionHeaderSize)) {
    return Fail(PeCheck::SectionTable, "the table of " + std::to_string(headers.NumberOfSections) +
                                           " sections at " + Hex(table) + " runs past the file");
  }
  for (std::uint64_t i = 0; i < headers.NumberOfSections; ++i) {
    const std::uint64_t at = table + i * kSectionHeaderSize;
    PeSection s;
    for (std::uint64_t c = 0; c < 8 && *file.At(at + c) != 0; ++c) s.Name.push_back(static_cast<char>(*file.At(at + c)));
    s.VirtualSize = file.U32(at + 8);
    s.VirtualAddress = file.U32(at + 12);
    s.SizeOfRawData = file.U32(at + 16);
    s.PointerToRawData = file.U32(at + 20);
    s.Characteristics = file.U32(at + 36);
    if (s.SizeOfRawData != 0 && !file.Holds(s.PointerToRawData, s.SizeOfRawData)) {
      return Fail(PeCheck::SectionData, "section " + std::to_string(i) + " (\"" + s.Name + "\") has " +
                                            std::to_string(s.SizeOfRawData) + " bytes at " + Hex(s.PointerToRawData) +
                                            ", past the end of the " + std::to_string(file.size()) + "-byte file");
    }
    headers.Sections.push_back(std::move(s));
  }
  return {};
}

PeResult ReadMessageFile(std::span<const BYTE> image, MessageFile& out) {
  out = MessageFile{};
  if (PeResult r = ReadPeHeaders(image, out.Headers); !r) return r;
  const PeHeaders& headers = out.Headers;
  const Bytes file(image);

  if (headers.DataDirectories.size() <= kResourceDirectoryIndex ||
      headers.DataDirectories[kResourceDirectoryIndex].VirtualAddress == 0 ||
      headers.DataDirectories[kResourceDirectoryIndex].Size == 0) {
    return Fail(PeCheck::NoResources, "the image has no resource directory (data directory 2 is empty)");
  }
  const PeDataDirectory dir = headers.DataDirectories[kResourceDirectoryIndex];
  const auto where = MapRva(headers, dir.VirtualAddress, kResourceDirectorySize);
  if (!where) {
    return Fail(PeCheck::ResourceLocation, "the resource directory at RVA " + Hex(dir.VirtualAddress) +
                                               " is in no section's file data");
  }
  // Offsets inside the tree are relative to its start and must stay inside the resource data.
  const Bytes res = file.Sub(where->Offset, std::min<std::uint64_t>(dir.Size, where->Available));

  std::vector<DirectoryEntry> types, names, languages;
  if (PeResult r = ReadDirectory(res, 0, "type", types); !r) return r;
  const DirectoryEntry* type = FindId(types, kRtMessageTable);
  if (!type) return Fail(PeCheck::NoMessageTable, "the image has no resource of type 11 (RT_MESSAGETABLE)");
  if (!type->IsDirectory()) return Fail(PeCheck::ResourceTree, "the type 11 entry points at data, not at a directory");
  if (PeResult r = ReadDirectory(res, type->Offset(), "name", names); !r) return r;
  const DirectoryEntry* name = FindId(names, kMessageTableId);
  if (!name) return Fail(PeCheck::NoMessageTable, "the image has no message table with ID 1");
  if (!name->IsDirectory()) return Fail(PeCheck::ResourceTree, "the ID 1 entry points at data, not at a directory");
  if (PeResult r = ReadDirectory(res, name->Offset(), "language", languages); !r) return r;

  // Each language's data is read once; together they cannot be larger than the file unless they
  // overlap, which also bounds the work a hostile tree can cause.
  std::uint64_t dataLeft = file.size();
  for (const DirectoryEntry& language : languages) {
    if (!language.IsId()) continue;
    if (language.IsDirectory()) {
      return Fail(PeCheck::ResourceTree, "the entry of language " + std::to_string(language.Name & 0xFFFF) +
                                             " points at a directory, not at data");
    }
    if (!res.Holds(language.Offset(), kResourceDataEntrySize)) {
      return Fail(PeCheck::ResourceDirectory, "the data entry at resource offset " + Hex(language.Offset()) +
                                                  " runs past the resource data");
    }
    const DWORD rva = res.U32(language.Offset());
    const DWORD size = res.U32(language.Offset() + 4);
    const auto data = MapRva(headers, rva, size);
    if (!data) {
      return Fail(PeCheck::ResourceLocation, "the message table data (" + std::to_string(size) + " bytes at RVA " +
                                                 Hex(rva) + ") is not inside one section's file data");
    }
    if (size > dataLeft) {
      return Fail(PeCheck::ResourceTree, "the languages of the message table claim more data than the file holds");
    }
    dataLeft -= size;
    MessageTable table;
    table.Language = static_cast<WORD>(language.Name & 0xFFFF);
    if (PeResult r = ReadMessageData(file.Sub(data->Offset, size), table); !r) return r;
    out.Tables.push_back(std::move(table));
  }
  if (out.Tables.empty()) return Fail(PeCheck::NoMessageTable, "the message table with ID 1 has no language");
  return {};
}

}  // namespace qcompat::eventlog
