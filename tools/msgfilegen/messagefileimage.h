// The bytes of QEventMessages.dll: a resource-only 32-bit PE DLL whose one resource is a message
// table (type 11, ID 1, language 1033) with message 1, the UTF-16 text "%1\r\n", so that an event
// viewer shows each event's one insertion string as its description.
#pragma once

#include <cstdint>
#include <vector>

namespace msgfilegen {

inline constexpr std::size_t kMessageFileImageSize = 1536;

// The same 1536 bytes on every call and every machine: no time stamp, no randomness.
std::vector<std::uint8_t> BuildMessageFileImage();

}  // namespace msgfilegen
