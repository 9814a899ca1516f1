#include "messagefileimage.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "qlib/qutilitylib/qwstring.h"

namespace msgfilegen {
namespace {

// Layout of the file. Offsets are file offsets unless they say RVA.
//   0x000  DOS header, e_lfanew = 0x080
//   0x040  DOS stub: prints a line and exits when the file is run under DOS
//   0x080  "PE\0\0", COFF header (0x084), PE32 optional header (0x098, 224 bytes)
//   0x178  section table: .rsrc
//   0x400  .rsrc raw data (0x200 bytes) = RVA 0x1000:
//          +0x00 type directory (11) -> +0x18 name directory (1) -> +0x30 language directory
//          (1033) -> +0x48 data entry -> +0x58 MESSAGE_RESOURCE_DATA (one block, IDs 1..1,
//          entries at +0x10) -> +0x68 the entry of message 1; the resource data ends at +0x78
//   0x600  end of file
constexpr std::uint32_t kPeOffset = 0x80;
constexpr std::uint32_t kCoffOffset = kPeOffset + 4;
constexpr std::uint32_t kOptionalOffset = kCoffOffset + 20;
constexpr std::uint16_t kOptionalSize = 224;
constexpr std::uint32_t kSectionTableOffset = kOptionalOffset + kOptionalSize;
constexpr std::uint32_t kCheckSumOffset = kOptionalOffset + 64;

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kSizeOfHeaders = 0x400;
constexpr std::uint32_t kRsrcRva = 0x1000;
constexpr std::uint32_t kRsrcFileOffset = kSizeOfHeaders;
constexpr std::uint32_t kRsrcRawSize = 0x200;
constexpr std::uint32_t kSizeOfImage = kRsrcRva + kSectionAlignment;

constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kFileExecutableImage = 0x0002;
constexpr std::uint16_t kFile32BitMachine = 0x0100;
constexpr std::uint16_t kFileDll = 0x2000;
constexpr std::uint16_t kPe32Magic = 0x010B;
constexpr std::uint16_t kSubsystemWindowsGui = 2;
constexpr std::uint16_t kDllDynamicBase = 0x0040;
constexpr std::uint16_t kDllNxCompat = 0x0100;
constexpr std::uint16_t kDllNoSeh = 0x0400;
constexpr std::uint32_t kScnInitializedData = 0x00000040;
constexpr std::uint32_t kScnMemRead = 0x40000000;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kNumberOfDataDirectories = 16;

constexpr std::uint32_t kRtMessageTable = 11;
constexpr std::uint32_t kMessageTableId = 1;
constexpr std::uint32_t kLanguageEnUs = 1033;
constexpr std::uint32_t kSubdirectory = 0x80000000;
constexpr std::uint16_t kEntryUnicode = 1;
constexpr CQWStringView kMessage1 = _T("%1\r\n");

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  void U8(std::size_t at, std::uint8_t v) { Check(at, 1), bytes_[at] = v; }
  void U16(std::size_t at, std::uint16_t v) { U8(at, v & 0xff), U8(at + 1, v >> 8); }
  void U32(std::size_t at, std::uint32_t v) { U16(at, v & 0xffff), U16(at + 2, v >> 16); }
  void Bytes(std::size_t at, const void* data, std::size_t size) {
    Check(at, size);
    std::memcpy(bytes_.data() + at, data, size);
  }

 private:
  void Check(std::size_t at, std::size_t size) const {
    if (at > bytes_.size() || size > bytes_.size() - at) throw std::logic_error("message file layout overflows");
  }
  std::vector<std::uint8_t>& bytes_;
};

void WriteDosPart(Writer& w) {
  w.U16(0x00, 0x5A4D);      // e_magic "MZ"
  w.U16(0x02, kPeOffset);   // e_cblp: the DOS program is the first 0x80 bytes
  w.U16(0x04, 1);           // e_cp
  w.U16(0x08, 4);           // e_cparhdr: 64-byte header
  w.U16(0x0C, 0xFFFF);      // e_maxalloc
  w.U16(0x10, 0xB8);        // e_sp
  w.U16(0x18, 0x40);        // e_lfarlc
  w.U32(0x3C, kPeOffset);   // e_lfanew
  // push cs; pop ds; mov dx, text; mov ah, 9; int 21h; mov ax, 4C01h; int 21h
  const std::uint8_t code[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  static_assert(sizeof code == 0x0E);
  w.Bytes(0x40, code, sizeof code);
  const char text[] = "This file holds event messages only.\r\n$";
  w.Bytes(0x40 + sizeof code, text, sizeof text - 1);
}

void WriteHeaders(Writer& w, std::uint32_t resourceSize) {
  w.U32(kPeOffset, 0x00004550);  // "PE\0\0"

  w.U16(kCoffOffset + 0, kMachineI386);
  w.U16(kCoffOffset + 2, 1);  // NumberOfSections
  // TimeDateStamp, PointerToSymbolTable, NumberOfSymbols: 0
  w.U16(kCoffOffset + 16, kOptionalSize);
  w.U16(kCoffOffset + 18, kFileExecutableImage | kFile32BitMachine | kFileDll);

  const std::size_t o = kOptionalOffset;
  w.U16(o + 0, kPe32Magic);
  w.U8(o + 2, 1);                // MajorLinkerVersion: this generator's
  w.U32(o + 8, kRsrcRawSize);    // SizeOfInitializedData
  // SizeOfCode 0, AddressOfEntryPoint 0: a resource-only DLL has neither code nor entry point
  w.U32(o + 20, kRsrcRva);       // BaseOfCode
  w.U32(o + 24, kRsrcRva);       // BaseOfData
  w.U32(o + 28, 0x10000000);     // ImageBase
  w.U32(o + 32, kSectionAlignment);
  w.U32(o + 36, kFileAlignment);
  w.U16(o + 40, 5), w.U16(o + 42, 1);  // operating system version 5.1
  w.U16(o + 48, 5), w.U16(o + 50, 1);  // subsystem version 5.1
  w.U32(o + 56, kSizeOfImage);
  w.U32(o + 60, kSizeOfHeaders);
  w.U16(o + 68, kSubsystemWindowsGui);
  // No code, so no fixups and no exception handlers: the image may load at any base.
  w.U16(o + 70, kDllDynamicBase | kDllNxCompat | kDllNoSeh);
  w.U32(o + 72, 0x100000), w.U32(o + 76, 0x1000);  // stack reserve, commit
  w.U32(o + 80, 0x100000), w.U32(o + 84, 0x1000);  // heap reserve, commit
  w.U32(o + 92, kNumberOfDataDirectories);
  w.U32(o + 96 + kResourceDirectoryIndex * 8, kRsrcRva);
  w.U32(o + 96 + kResourceDirectoryIndex * 8 + 4, resourceSize);

  const std::size_t s = kSectionTableOffset;
  w.Bytes(s, ".rsrc\0\0\0", 8);
  w.U32(s + 8, resourceSize);  // VirtualSize
  w.U32(s + 12, kRsrcRva);
  w.U32(s + 16, kRsrcRawSize);
  w.U32(s + 20, kRsrcFileOffset);
  w.U32(s + 36, kScnInitializedData | kScnMemRead);
}

// A resource directory (16 bytes) with one ID entry (8 bytes) after it.
void WriteDirectory(Writer& w, std::uint32_t at, std::uint32_t id, std::uint32_t target) {
  w.U16(kRsrcFileOffset + at + 14, 1);  // NumberOfIdEntries; Characteristics, time and version 0
  w.U32(kRsrcFileOffset + at + 16, id);
  w.U32(kRsrcFileOffset + at + 20, target);
}

// Returns the size of the resource data.
std::uint32_t WriteResources(Writer& w) {
  const std::uint32_t names = 0x18, languages = 0x30, dataEntry = 0x48, messages = 0x58;
  WriteDirectory(w, 0, kRtMessageTable, kSubdirectory | names);
  WriteDirectory(w, names, kMessageTableId, kSubdirectory | languages);
  WriteDirectory(w, languages, kLanguageEnUs, dataEntry);

  // MESSAGE_RESOURCE_DATA: one block for IDs 1..1, its entries right after the block array.
  const std::uint32_t entries = 4 + 12;
  w.U32(kRsrcFileOffset + messages + 0, 1);
  w.U32(kRsrcFileOffset + messages + 4, 1);
  w.U32(kRsrcFileOffset + messages + 8, 1);
  w.U32(kRsrcFileOffset + messages + 12, entries);
  // The entry: Length (header, text, NUL, padded to 4 bytes), Flags, text.
  const std::uint32_t textBytes = static_cast<std::uint32_t>((kMessage1.size() + 1) * 2);
  const std::uint16_t length = static_cast<std::uint16_t>((4 + textBytes + 3) & ~3u);
  const std::uint32_t entry = kRsrcFileOffset + messages + entries;
  w.U16(entry, length);
  w.U16(entry + 2, kEntryUnicode);
  for (std::size_t i = 0; i < kMessage1.size(); ++i) w.U16(entry + 4 + 2 * i, kMessage1[i]);
  const std::uint32_t messageDataSize = entries + length;

  w.U32(kRsrcFileOffset + dataEntry + 0, kRsrcRva + messages);  // OffsetToData is an RVA
  w.U32(kRsrcFileOffset + dataEntry + 4, messageDataSize);
  return messages + messageDataSize;
}

// The image checksum: 16-bit one's-complement-style sum of the file with the CheckSum field as
// zero, plus the file length.
std::uint32_t CheckSum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (i == kCheckSumOffset || i == kCheckSumOffset + 2) continue;
    sum += static_cast<std::uint32_t>(bytes[i] | (bytes[i + 1] << 8));
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return sum + static_cast<std::uint32_t>(bytes.size());
}

}  // namespace

std::vector<std::uint8_t> BuildMessageFileImage() {
  std::vector<std::uint8_t> bytes(kMessageFileImageSize, 0);
  static_assert(kRsrcFileOffset + kRsrcRawSize == kMessageFileImageSize);
  static_assert(kSectionTableOffset + 40 <= kSizeOfHeaders);
  Writer w(bytes);
  WriteDosPart(w);
  const std::uint32_t resourceSize = WriteResources(w);
  if (resourceSize > kRsrcRawSize) throw std::logic_error("the resources outgrow their section");
  WriteHeaders(w, resourceSize);
  w.U32(kCheckSumOffset, CheckSum(bytes));
  return bytes;
}

}  // namespace msgfilegen
