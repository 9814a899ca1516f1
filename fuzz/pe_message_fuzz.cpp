// The message file reader on untrusted bytes, two ways: the input as a whole file, and the input
// as edits to the real message file image (which reaches the deep checks far sooner than random
// files do). Every image is a heap block of exactly its size, so that any read past its end is
// reported.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qcompat/eventlog/internal/messagefile.h"
#include "qlib/qutilitylib/qeventmessagesimage.h"

namespace {

void Read(const std::vector<BYTE>& image) {
  qcompat::eventlog::MessageFile file;
  const auto result = qcompat::eventlog::ReadMessageFile(image, file);
  if (!result) {
    if (result.Detail.empty()) __builtin_trap();
    return;
  }
  if (file.Tables.empty()) __builtin_trap();
  for (const auto& table : file.Tables) {
    for (const auto& message : table.Messages) {
      if (table.Find(message.Id) == nullptr) __builtin_trap();
    }
  }
  file.ForLanguage(0x0409);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Read(std::vector<BYTE>(data, data + size));

  // Edits: the first two bytes give the length to keep (all of it when larger than the image),
  // then each three bytes put one byte value at a 16-bit offset.
  if (size < 2) return 0;
  std::vector<BYTE> edited(g_QEventMessagesImage, g_QEventMessagesImage + g_QEventMessagesImageSize);
  for (std::size_t i = 2; i + 2 < size; i += 3) {
    const std::size_t at = (data[i] | (data[i + 1] << 8)) % edited.size();
    edited[at] = data[i + 2];
  }
  const std::size_t keep = data[0] | (data[1] << 8);
  if (keep < edited.size()) edited.resize(keep);
  Read(std::vector<BYTE>(edited.begin(), edited.end()));
  return 0;
}
