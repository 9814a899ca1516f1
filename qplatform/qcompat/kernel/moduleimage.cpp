#include "qcompat/kernel/internal/moduleimage.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/kernel/internal/module.h"

namespace qcompat {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

// This library's own header, mapped at the start of its first segment: a module shares its
// class, byte order and machine, or it cannot load into this process.
const Header& OwnHeader() {
  static const HMODULE self = ModuleFromAddress(reinterpret_cast<const void*>(&OwnHeader));
  return *static_cast<const Header*>(static_cast<const void*>(self));
}

bool ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Whether [offset, offset + size) lies inside a file of `fileSize` bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

bool IsModuleForThisMachine(int fd, std::uint64_t fileSize) {
  Header header;
  if (fileSize < sizeof header || !ReadAt(fd, &header, sizeof header, 0)) return false;
  const Header& own = OwnHeader();
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
      header.e_ident[EI_DATA] != own.e_ident[EI_DATA] || header.e_ident[EI_VERSION] != EV_CURRENT ||
      header.e_machine != own.e_machine || header.e_type != ET_DYN) {
    return false;
  }
  if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0 || header.e_phnum == PN_XNUM) return false;
  const std::uint64_t tableSize = std::uint64_t{header.e_phnum} * sizeof(ProgramHeader);
  if (!Inside(header.e_phoff, tableSize, fileSize)) return false;
  std::vector<ProgramHeader> table(header.e_phnum);
  if (!ReadAt(fd, table.data(), tableSize, static_cast<off_t>(header.e_phoff))) return false;
  bool loadable = false;
  for (const ProgramHeader& segment : table) {
    if (segment.p_type == PT_NULL) continue;
    if (!Inside(segment.p_offset, segment.p_filesz, fileSize)) return false;
    if (segment.p_type == PT_LOAD) {
      if (segment.p_filesz > segment.p_memsz) return false;
      loadable = true;
    }
  }
  return loadable;
}

}  // namespace

DWORD OpenModuleImage(const std::string& file, UniqueFd& fd, FileId& id) {
  fd.reset(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR: return ERROR_MOD_NOT_FOUND;
      case ENXIO: return ERROR_BAD_EXE_FORMAT;  // a socket, or a device without its driver
      default: return Win32ErrorFromErrno(errno);
    }
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Win32ErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;  // as the platform answers for a folder
  if (!S_ISREG(st.st_mode) || !IsModuleForThisMachine(fd.get(), static_cast<std::uint64_t>(st.st_size))) {
    return ERROR_BAD_EXE_FORMAT;
  }
  id = FileId{st.st_dev, st.st_ino};
  return ERROR_SUCCESS;
}

}  // namespace qcompat
