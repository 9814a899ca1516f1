// Reading a message file: a PE image (DLL or EXE, 32- or 64-bit) whose message table resource
// holds the texts that an event source's event IDs stand for.
//
// Contract: the image is untrusted data. Every offset and length in it is checked against the
// bytes given (with arithmetic that cannot overflow), the resource tree is walked exactly three
// levels deep (type, name, language), so no chain of offsets can cycle, and every count is
// bounded by the bytes that could hold it. Nothing in the image is ever executed. A malformed
// image gives a PeResult naming the check that failed, never a crash. Stateless; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

namespace qcompat::eventlog {

// The checks of the reader, in the order it makes them.
enum class PeCheck {
  Ok,
  DosHeader,          // shorter than the DOS header, or no "MZ"
  PeHeaderOffset,     // e_lfanew does not leave room for the PE signature and COFF header
  PeSignature,        // no "PE\0\0" at e_lfanew
  OptionalHeader,     // SizeOfOptionalHeader too small for its magic, or beyond the file
  OptionalMagic,      // neither PE32 (0x10B) nor PE32+ (0x20B)
  DataDirectories,    // NumberOfRvaAndSizes does not fit in the optional header
  SectionTable,       // too many sections, or the table runs past the file
  SectionData,        // a section's raw data runs past the file
  NoResources,        // the resource data directory is empty
  ResourceLocation,   // an RVA of the resources is in no section's file data
  ResourceDirectory,  // a directory or its entries run past the resource data
  ResourceTree,       // a directory where data was expected, or the reverse
  NoMessageTable,     // no resource of type 11 (RT_MESSAGETABLE) with ID 1
  MessageBlocks,      // the block array, a block's ID range or its entry offset is out of range
  MessageEntry,       // an entry's length or flags are invalid, or it runs past the data
};

// A short text for the check: "the DOS header", "the PE signature", ...
const char* PeCheckName(PeCheck check);

struct PeResult {
  PeCheck Check = PeCheck::Ok;
  std::string Detail;  // what was found, with the offsets involved; empty when Ok
  explicit operator bool() const { return Check == PeCheck::Ok; }
  // "<check name>: <detail>", for notes to people.
  std::string Describe() const;
};

struct PeSection {
  std::string Name;  // up to 8 characters, NULs dropped
  DWORD VirtualSize = 0;
  DWORD VirtualAddress = 0;
  DWORD SizeOfRawData = 0;
  DWORD PointerToRawData = 0;
  DWORD Characteristics = 0;
};

struct PeDataDirectory {
  DWORD VirtualAddress = 0;
  DWORD Size = 0;
};

// The header fields a loader looks at (PE32+ fields widened where they differ).
struct PeHeaders {
  DWORD PeHeaderOffset = 0;  // e_lfanew
  WORD Machine = 0;
  WORD NumberOfSections = 0;
  DWORD TimeDateStamp = 0;
  WORD SizeOfOptionalHeader = 0;
  WORD Characteristics = 0;
  WORD Magic = 0;
  DWORD AddressOfEntryPoint = 0;
  ULONGLONG ImageBase = 0;
  DWORD SectionAlignment = 0;
  DWORD FileAlignment = 0;
  DWORD SizeOfImage = 0;
  DWORD SizeOfHeaders = 0;
  DWORD CheckSum = 0;
  WORD Subsystem = 0;
  WORD DllCharacteristics = 0;
  DWORD NumberOfRvaAndSizes = 0;
  std::vector<PeDataDirectory> DataDirectories;  // at most 16
  std::vector<PeSection> Sections;
};

struct MessageEntry {
  DWORD Id = 0;
  std::u16string Text;  // as stored, up to its first NUL; line ends included
};

// The messages of one language of the message table.
struct MessageTable {
  WORD Language = 0;
  std::vector<MessageEntry> Messages;  // ascending IDs, each ID once (the first block wins)
  // The text for an ID, or null.
  const std::u16string* Find(DWORD id) const;
};

struct MessageFile {
  PeHeaders Headers;
  std::vector<MessageTable> Tables;  // one per language, in the order of the resource directory
  // The table for `language`; else one of the same primary language; else the neutral one; else
  // US English; else the first. Null when there is none.
  const MessageTable* ForLanguage(WORD language) const;
};

PeResult ReadPeHeaders(std::span<const BYTE> image, PeHeaders& headers);
// The headers, then the message table resource (type 11, ID 1) of every language.
PeResult ReadMessageFile(std::span<const BYTE> image, MessageFile& file);

}  // namespace qcompat::eventlog
