#include "qcompat/base/internal/tempfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/text.h"
#include "qcompat/base/internal/trustedfolder.h"
#include "qcompat/base/internal/utf.h"

namespace qcompat {
namespace {

// A folder of this account's on a trusted path, which no other account may enter.
DWORD CheckPrivateFolder(const std::string& folder, bool create, std::string& reason) {
  if (const DWORD error = CheckTrustedFolder(folder, create, reason); error != ERROR_SUCCESS) return error;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    reason = folder + " is not a folder";
    return ERROR_PATH_NOT_FOUND;
  }
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    reason = folder + " is not this account's alone (uid " + std::to_string(st.st_uid) + ", mode " +
             ModeText(st.st_mode) + ")";
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD UserTemporaryFolder(std::string& folder) {
  std::string reason;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && runtime[0] == '/') {
    folder = runtime;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (CheckPrivateFolder(folder, false, reason) == ERROR_SUCCESS) return ERROR_SUCCESS;
  }
  folder = "/tmp/qcompat-" + std::to_string(::geteuid());
  const DWORD error = CheckPrivateFolder(folder, true, reason);
  if (error != ERROR_SUCCESS) {
    OutputDebugStringW(FromUtf8("qcompat: no temporary folder: " + reason + "\n").c_str());
  }
  return error;
}

}  // namespace qcompat
