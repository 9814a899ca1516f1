#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "qcompat/eventlog/internal/messagefile.h"
#include "qlib/qutilitylib/qeventmessagesimage.h"
#include "support/child_program.h"
#include "support/temp_state.h"

using qcompat::eventlog::MessageFile;
using qcompat::eventlog::PeCheck;
using qcompat::eventlog::PeHeaders;
using qcompat::eventlog::ReadMessageFile;

namespace {

using Bytes = std::vector<BYTE>;

Bytes Image() { return Bytes(g_QEventMessagesImage, g_QEventMessagesImage + g_QEventMessagesImageSize); }

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b.at(at) = static_cast<BYTE>(v);
  b.at(at + 1) = static_cast<BYTE>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// Where the fields of the image are, found from its own headers.
struct Layout {
  std::size_t pe, coff, opt, sections, rsrc;
  explicit Layout(const Bytes& image) {
    pe = Get32(image, 0x3C);
    coff = pe + 4;
    opt = coff + 20;
    sections = opt + (image.at(coff + 16) | (image.at(coff + 17) << 8));
    rsrc = Get32(image, sections + 20);  // PointerToRawData of the one section
  }
  // Resource tree offsets, relative to the resource section, in the order the tree is built.
  std::size_t RootEntry() const { return rsrc + 0x10; }
  std::size_t NameEntry() const { return rsrc + 0x28; }
  std::size_t LanguageEntry() const { return rsrc + 0x40; }
  std::size_t DataEntry() const { return rsrc + 0x48; }
  std::size_t Messages() const { return rsrc + 0x58; }
};

// The image's PE checksum, computed here independently of the generator.
std::uint32_t PeCheckSum(const Bytes& b, std::size_t checksumAt) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    if (i == checksumAt || i == checksumAt + 2) continue;
    sum += b[i] | (b[i + 1] << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + b.size());
}

TEST(MessageFileImage, IsTheSame1536BytesOnEveryGeneration) {
  testsupport::TempDir dir;
  const std::string first = dir.str() + "/first.dll", second = dir.str() + "/second.dll";
  for (const std::string& out : {first, second}) {
    testsupport::ChildProgram generator({MSGFILEGEN_PATH, "--dll", out});
    ASSERT_TRUE(generator.Started());
    generator.ReadAll(std::chrono::seconds(30));
    ASSERT_EQ(generator.Wait(std::chrono::seconds(30)), 0);
  }
  const std::string a = testsupport::ReadFileBytes(first), b = testsupport::ReadFileBytes(second);
  EXPECT_EQ(a.size(), 1536u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(g_QEventMessagesImageSize, 1536u);
  EXPECT_EQ(a, std::string(reinterpret_cast<const char*>(g_QEventMessagesImage), g_QEventMessagesImageSize));
}

TEST(MessageFileImage, HasTheHeadersALoaderChecks) {
  const Bytes image = Image();
  MessageFile file;
  ASSERT_TRUE(ReadMessageFile(image, file)) << ReadMessageFile(image, file).Describe();
  const PeHeaders& h = file.Headers;
  EXPECT_EQ(h.Machine, 0x014C);  // i386
  constexpr WORD kExecutable = 0x0002, k32Bit = 0x0100, kDll = 0x2000;
  EXPECT_EQ(h.Characteristics & (kExecutable | k32Bit | kDll), kExecutable | k32Bit | kDll);
  EXPECT_EQ(h.Magic, 0x010B);  // PE32
  EXPECT_EQ(h.TimeDateStamp, 0u);
  EXPECT_EQ(h.AddressOfEntryPoint, 0u);
  EXPECT_EQ(h.SectionAlignment, 0x1000u);
  EXPECT_EQ(h.FileAlignment, 0x200u);
  EXPECT_EQ(h.SizeOfOptionalHeader, 224);
  EXPECT_EQ(h.CheckSum, PeCheckSum(image, Layout(image).opt + 64));

  ASSERT_EQ(h.Sections.size(), 1u);
  const auto& rsrc = h.Sections[0];
  EXPECT_EQ(rsrc.Name, ".rsrc");
  EXPECT_EQ(rsrc.VirtualAddress % h.SectionAlignment, 0u);
  EXPECT_EQ(rsrc.PointerToRawData % h.FileAlignment, 0u);
  EXPECT_EQ(rsrc.SizeOfRawData % h.FileAlignment, 0u);
  EXPECT_EQ(rsrc.PointerToRawData + rsrc.SizeOfRawData, image.size());
  EXPECT_LE(rsrc.VirtualSize, rsrc.SizeOfRawData);
  // The headers fit in SizeOfHeaders, which is file-aligned and ends before the first section.
  EXPECT_GE(h.SizeOfHeaders, Layout(image).sections + 40);
  EXPECT_EQ(h.SizeOfHeaders % h.FileAlignment, 0u);
  EXPECT_LE(h.SizeOfHeaders, rsrc.PointerToRawData);
  EXPECT_LE(h.SizeOfHeaders, rsrc.VirtualAddress);
  // SizeOfImage covers the last section, rounded up to the section alignment.
  const DWORD end = rsrc.VirtualAddress + rsrc.VirtualSize;
  EXPECT_EQ(h.SizeOfImage, (end + h.SectionAlignment - 1) / h.SectionAlignment * h.SectionAlignment);

  ASSERT_EQ(h.DataDirectories.size(), 16u);
  EXPECT_EQ(h.DataDirectories[2].VirtualAddress, rsrc.VirtualAddress);
  EXPECT_EQ(h.DataDirectories[2].Size, rsrc.VirtualSize);
  for (std::size_t i = 0; i < h.DataDirectories.size(); ++i) {
    if (i != 2) {
      EXPECT_EQ(h.DataDirectories[i].VirtualAddress, 0u) << "directory " << i;
    }
  }
}

TEST(MessageFileImage, HoldsMessageOneAsTheBareInsertionString) {
  MessageFile file;
  ASSERT_TRUE(ReadMessageFile(Image(), file));
  ASSERT_EQ(file.Tables.size(), 1u);
  EXPECT_EQ(file.Tables[0].Language, 1033);
  ASSERT_EQ(file.Tables[0].Messages.size(), 1u);
  const std::u16string* text = file.Tables[0].Find(1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, u"%1\r\n");
  EXPECT_EQ(file.Tables[0].Find(2), nullptr);
  EXPECT_EQ(file.ForLanguage(0x0407), &file.Tables[0]);  // no German: the one table serves
}

// Every proper prefix of the image is refused. Each prefix is a heap block of exactly its size,
// so that AddressSanitizer sees any read past it.
TEST(MessageFileReader, RefusesEveryTruncationOfTheImage) {
  const Bytes image = Image();
  for (std::size_t length = 0; length < image.size(); ++length) {
    const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
    MessageFile file;
    const auto result = ReadMessageFile(cut, file);
    EXPECT_FALSE(result) << "length " << length;
    EXPECT_FALSE(result.Detail.empty()) << "length " << length;
  }
}

struct Corruption {
  const char* what;
  void (*apply)(Bytes& image, const Layout& at);
  PeCheck expected;
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class MessageFileCorruption : public ::testing::TestWithParam<Corruption> {};

TEST_P(MessageFileCorruption, IsNamedByTheCheckThatFails) {
  Bytes image = Image();
  GetParam().apply(image, Layout(image));
  MessageFile file;
  const auto result = ReadMessageFile(image, file);
  EXPECT_EQ(result.Check, GetParam().expected) << result.Describe();
  EXPECT_NE(result.Describe().find(qcompat::eventlog::PeCheckName(GetParam().expected)), std::string::npos);
}

const Corruption kCorruptions[] = {
    {"no MZ", [](Bytes& b, const Layout&) { b[0] = 'X'; }, PeCheck::DosHeader},
    {"e_lfanew past the end", [](Bytes& b, const Layout&) { Put32(b, 0x3C, 0x600); }, PeCheck::PeHeaderOffset},
    {"e_lfanew that overflows", [](Bytes& b, const Layout&) { Put32(b, 0x3C, 0xFFFFFFF0); }, PeCheck::PeHeaderOffset},
    {"no PE signature", [](Bytes& b, const Layout& at) { b[at.pe + 1] = 'X'; }, PeCheck::PeSignature},
    {"optional header past the end", [](Bytes& b, const Layout& at) { Put16(b, at.coff + 16, 0xFFFF); },
     PeCheck::OptionalHeader},
    {"optional header too small", [](Bytes& b, const Layout& at) { Put16(b, at.coff + 16, 0x50); },
     PeCheck::OptionalHeader},
    {"unknown optional magic", [](Bytes& b, const Layout& at) { Put16(b, at.opt, 0x0107); }, PeCheck::OptionalMagic},
    {"data directories outside the optional header",
     [](Bytes& b, const Layout& at) { Put16(b, at.coff + 16, 96 + 8); }, PeCheck::DataDirectories},
    {"too many sections", [](Bytes& b, const Layout& at) { Put16(b, at.coff + 2, 97); }, PeCheck::SectionTable},
    {"section table past the end", [](Bytes& b, const Layout& at) { Put16(b, at.coff + 2, 40); },
     PeCheck::SectionTable},
    {"section data past the end", [](Bytes& b, const Layout& at) { Put32(b, at.sections + 20, 0x500); },
     PeCheck::SectionData},
    {"section data offset that overflows", [](Bytes& b, const Layout& at) { Put32(b, at.sections + 20, 0xFFFFFF00); },
     PeCheck::SectionData},
    {"only two data directories", [](Bytes& b, const Layout& at) { Put32(b, at.opt + 92, 2); }, PeCheck::NoResources},
    {"empty resource directory entry", [](Bytes& b, const Layout& at) { Put32(b, at.opt + 96 + 16, 0); },
     PeCheck::NoResources},
    {"resource RVA in no section", [](Bytes& b, const Layout& at) { Put32(b, at.opt + 96 + 16, 0x5000); },
     PeCheck::ResourceLocation},
    {"resource RVA that overflows", [](Bytes& b, const Layout& at) { Put32(b, at.opt + 96 + 16, 0xFFFFFFF8); },
     PeCheck::ResourceLocation},
    {"resource size shorter than a directory", [](Bytes& b, const Layout& at) { Put32(b, at.opt + 96 + 20, 8); },
     PeCheck::ResourceDirectory},
    {"section smaller in memory than the tree", [](Bytes& b, const Layout& at) { Put32(b, at.sections + 8, 0x20); },
     PeCheck::ResourceDirectory},
    {"root claims 65535 entries", [](Bytes& b, const Layout& at) { Put16(b, at.rsrc + 14, 0xFFFF); },
     PeCheck::ResourceDirectory},
    {"no type 11", [](Bytes& b, const Layout& at) { Put32(b, at.RootEntry(), 10); }, PeCheck::NoMessageTable},
    {"type 11 entry points at data", [](Bytes& b, const Layout& at) { Put32(b, at.RootEntry() + 4, 0x48); },
     PeCheck::ResourceTree},
    {"type 11 directory out of range", [](Bytes& b, const Layout& at) { Put32(b, at.RootEntry() + 4, 0xFFFFFFF0); },
     PeCheck::ResourceDirectory},
    {"loop: type 11 points back at the root",
     [](Bytes& b, const Layout& at) { Put32(b, at.RootEntry() + 4, 0x80000000); }, PeCheck::NoMessageTable},
    {"loop: the name directory points at itself",
     [](Bytes& b, const Layout& at) { Put32(b, at.NameEntry() + 4, 0x80000018); }, PeCheck::ResourceTree},
    {"no message table ID 1", [](Bytes& b, const Layout& at) { Put32(b, at.NameEntry(), 2); },
     PeCheck::NoMessageTable},
    {"language entry points at a directory",
     [](Bytes& b, const Layout& at) { Put32(b, at.LanguageEntry() + 4, 0x80000000); }, PeCheck::ResourceTree},
    {"data entry past the resource data", [](Bytes& b, const Layout& at) { Put32(b, at.LanguageEntry() + 4, 0x70); },
     PeCheck::ResourceDirectory},
    {"message data RVA in no section", [](Bytes& b, const Layout& at) { Put32(b, at.DataEntry(), 0x3000); },
     PeCheck::ResourceLocation},
    {"message data size past the section", [](Bytes& b, const Layout& at) { Put32(b, at.DataEntry() + 4, 0xFFFFFFFF); },
     PeCheck::ResourceLocation},
    {"block count past the data", [](Bytes& b, const Layout& at) { Put32(b, at.Messages(), 0xFFFFFFFF); },
     PeCheck::MessageBlocks},
    {"block that ends before it starts", [](Bytes& b, const Layout& at) { Put32(b, at.Messages() + 4, 2); },
     PeCheck::MessageBlocks},
    {"block of four billion IDs", [](Bytes& b, const Layout& at) {
       Put32(b, at.Messages() + 4, 0);
       Put32(b, at.Messages() + 8, 0xFFFFFFFF);
     }, PeCheck::MessageBlocks},
    {"entries inside the block array", [](Bytes& b, const Layout& at) { Put32(b, at.Messages() + 12, 4); },
     PeCheck::MessageBlocks},
    {"entries past the data", [](Bytes& b, const Layout& at) { Put32(b, at.Messages() + 12, 0xFFFFFFF0); },
     PeCheck::MessageBlocks},
    {"entry of length 0", [](Bytes& b, const Layout& at) { Put16(b, at.Messages() + 16, 0); }, PeCheck::MessageEntry},
    {"entry shorter than its header", [](Bytes& b, const Layout& at) { Put16(b, at.Messages() + 16, 3); },
     PeCheck::MessageEntry},
    {"entry past the data", [](Bytes& b, const Layout& at) { Put16(b, at.Messages() + 16, 0xFFFF); },
     PeCheck::MessageEntry},
    {"entry with unknown flags", [](Bytes& b, const Layout& at) { Put16(b, at.Messages() + 18, 7); },
     PeCheck::MessageEntry},
};

INSTANTIATE_TEST_SUITE_P(Malformed, MessageFileCorruption, ::testing::ValuesIn(kCorruptions));

// Builds message table data in the spare room of the resource section and points the image's
// one language at it.
class CustomMessages {
 public:
  CustomMessages() : image_(Image()), at_(image_) {}
  // Blocks of (low, high, entries offset); then raw bytes.
  CustomMessages& Blocks(const std::vector<std::array<std::uint32_t, 3>>& blocks) {
    U32(static_cast<std::uint32_t>(blocks.size()));
    for (const auto& b : blocks) U32(b[0]), U32(b[1]), U32(b[2]);
    return *this;
  }
  // One entry: Length (4 + text, padded to 4), Flags, text.
  CustomMessages& Entry(WORD flags, const std::string& bytes) {
    const std::size_t length = (4 + bytes.size() + 3) & ~std::size_t{3};
    U16(static_cast<std::uint16_t>(length)), U16(flags);
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    data_.resize(data_.size() + (length - 4 - bytes.size()));
    return *this;
  }
  CustomMessages& Unicode(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return Entry(1, bytes + std::string(2, '\0'));
  }
  std::size_t Size() const { return data_.size(); }
  Bytes Build() const {
    Bytes image = image_;
    constexpr std::uint32_t kOffset = 0x80;  // past the tree and the original data
    std::copy(data_.begin(), data_.end(), image.begin() + static_cast<std::ptrdiff_t>(at_.rsrc + kOffset));
    Put32(image, at_.DataEntry(), 0x1000 + kOffset);
    Put32(image, at_.DataEntry() + 4, static_cast<std::uint32_t>(data_.size()));
    Put32(image, at_.sections + 8, kOffset + static_cast<std::uint32_t>(data_.size()));  // VirtualSize
    return image;
  }

 private:
  void U16(std::uint32_t v) { data_.push_back(static_cast<BYTE>(v)), data_.push_back(static_cast<BYTE>(v >> 8)); }
  void U32(std::uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  Bytes image_;
  Layout at_;
  Bytes data_;
};

TEST(MessageFileReader, ReadsSeveralBlocksOfUnicodeAndNarrowEntries) {
  CustomMessages m;
  const std::uint32_t entries = 4 + 2 * 12;
  m.Blocks({{{10, 11, entries}}, {{0x40000005, 0x40000005, entries + 2 * 12}}});
  m.Unicode(u"ten").Entry(0, std::string("eleven\0", 7)).Entry(2, "f\xC3\xBCnf");
  MessageFile file;
  const auto result = ReadMessageFile(m.Build(), file);
  ASSERT_TRUE(result) << result.Describe();
  const auto& table = file.Tables.at(0);
  ASSERT_NE(table.Find(10), nullptr);
  EXPECT_EQ(*table.Find(10), u"ten");
  ASSERT_NE(table.Find(11), nullptr);
  EXPECT_EQ(*table.Find(11), u"eleven");
  ASSERT_NE(table.Find(0x40000005), nullptr);
  EXPECT_EQ(*table.Find(0x40000005), u"f\u00fcnf");
  EXPECT_EQ(table.Find(12), nullptr);
}

TEST(MessageFileReader, RefusesBlocksWhoseEntriesOverlap) {
  // Two blocks of one ID each over the same long entry: together they claim its bytes twice.
  CustomMessages m;
  const std::uint32_t entries = 4 + 2 * 12;
  m.Blocks({{{1, 1, entries}}, {{2, 2, entries}}}).Entry(1, std::string(40, 'x'));
  MessageFile file;
  EXPECT_EQ(ReadMessageFile(m.Build(), file).Check, PeCheck::MessageEntry);
}

TEST(MessageFileReader, FirstBlockWinsForAnIdGivenTwice) {
  CustomMessages m;
  const std::uint32_t entries = 4 + 2 * 12;
  m.Blocks({{{3, 3, entries}}, {{3, 3, entries + 12}}}).Unicode(u"one").Unicode(u"two");
  MessageFile file;
  ASSERT_TRUE(ReadMessageFile(m.Build(), file));
  ASSERT_EQ(file.Tables.at(0).Messages.size(), 1u);
  EXPECT_EQ(*file.Tables.at(0).Find(3), u"one");
}

// The same image with a PE32+ optional header (the form of 64-bit message files).
TEST(MessageFileReader, ReadsAPe32PlusImage) {
  Bytes image = Image();
  const Layout at(image);
  Bytes plus = image;
  Put16(plus, at.opt, 0x020B);
  Put32(plus, at.opt + 24, 0x10000000), Put32(plus, at.opt + 28, 0);  // 64-bit ImageBase
  Put32(plus, at.opt + 108, 16);                                       // NumberOfRvaAndSizes
  std::copy(image.begin() + static_cast<std::ptrdiff_t>(at.opt + 96),
            image.begin() + static_cast<std::ptrdiff_t>(at.opt + 96 + 128),
            plus.begin() + static_cast<std::ptrdiff_t>(at.opt + 112));
  Put16(plus, at.coff + 16, 240);
  std::copy(image.begin() + static_cast<std::ptrdiff_t>(at.sections),
            image.begin() + static_cast<std::ptrdiff_t>(at.sections + 40),
            plus.begin() + static_cast<std::ptrdiff_t>(at.sections + 16));
  MessageFile file;
  const auto result = ReadMessageFile(plus, file);
  ASSERT_TRUE(result) << result.Describe();
  EXPECT_EQ(file.Headers.Magic, 0x020B);
  EXPECT_EQ(file.Headers.ImageBase, 0x10000000u);
  ASSERT_NE(file.Tables.at(0).Find(1), nullptr);
  EXPECT_EQ(*file.Tables.at(0).Find(1), u"%1\r\n");
}

}  // namespace
