// qreg's .reg reader on untrusted bytes: the file is decoded as qreg decodes it (UTF-16 after a
// byte-order mark, else UTF-8) and parsed. A refusal names its line; what is read stays within
// the registry's limits and writes back, through qreg's own writer, to a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "regfile.h"
#include "registrylimits.h"

namespace {

bool SameKeys(const std::vector<qreg::RegFileKey>& a, const std::vector<qreg::RegFileKey>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key.root != b[i].key.root || a[i].key.path != b[i].key.path) return false;
    if (a[i].values.size() != b[i].values.size()) return false;
    for (std::size_t j = 0; j < a[i].values.size(); ++j) {
      const qreg::RegFileValue& x = a[i].values[j];
      const qreg::RegFileValue& y = b[i].values[j];
      if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<qreg::RegFileKey> keys;
  CQWString problem;
  if (!qreg::ParseRegFile(qreg::DecodeRegFile(bytes), keys, problem)) {
    if (problem.rfind(_T("ERROR: "), 0) != 0) __builtin_trap();
    return 0;
  }

  // Keys and values that are written, as export writes them; removals have no written form.
  std::vector<qreg::RegFileKey> written;
  CQWString text = qreg::RegFileHeader();
  for (const qreg::RegFileKey& key : keys) {
    if (key.key.Levels() > qreg::kMaxKeyLevels) __builtin_trap();
    if (key.remove) continue;
    qreg::RegFileKey kept{key.key, false, {}};
    std::vector<qreg::Value> values;
    for (const qreg::RegFileValue& value : key.values) {
      if (value.name.size() > qreg::kMaxValueNameLength) __builtin_trap();
      if (value.remove) continue;
      kept.values.push_back(value);
      values.push_back(qreg::Value{value.name, value.type, value.data});
    }
    text += qreg::RegFileKeyBlock(key.key.Full(), values);
    written.push_back(std::move(kept));
  }
  std::vector<qreg::RegFileKey> again;
  if (!qreg::ParseRegFile(qreg::DecodeRegFile(qreg::EncodeRegFile(text)), again, problem)) __builtin_trap();
  if (!SameKeys(written, again)) __builtin_trap();
  return 0;
}
