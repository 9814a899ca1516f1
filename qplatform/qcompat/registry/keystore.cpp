#include "qcompat/registry/internal/keystore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "qcompat/registry/internal/regnames.h"

namespace qcompat::registry {
namespace {

// 100-nanosecond intervals since 1601-01-01, the platform's FILETIME.
ULONGLONG FileTimeNow() {
  constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ULL;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsFileTime +
         static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

// A key's last write time (keys k): its own, of the changes to the key itself and to its set of
// subkeys and values, or its latest value's, whichever is later.
#define KEY_WRITTEN \
  "max(k.written, coalesce((SELECT max(v.written) FROM vals v WHERE v.key = k.id), 0))"

// The key and every key below it, or (BELOW) only the keys below it.
#define SUBTREE_CTE                                      \
  "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "      \
  "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
#define BELOW_CTE                                                       \
  "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE parent = ?1 "   \
  "UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "

}  // namespace

bool KeyExists(Hive& hive, KeyId key) {
  Statement s(hive, "SELECT 1 FROM keys WHERE id = ?1");
  s.Bind(1, key);
  return s.Step();
}

bool ReadKey(Hive& hive, KeyId key, KeyRow& row) {
  Statement s(hive, "SELECT name, class, options, " KEY_WRITTEN " FROM keys k WHERE id = ?1");
  s.Bind(1, key);
  if (!s.Step()) return false;
  row.name = s.Name(0);
  row.className = s.Name(1);
  row.options = static_cast<DWORD>(s.Int(2));
  row.written = static_cast<ULONGLONG>(s.Int(3));
  return true;
}

KeyId FindSubkey(Hive& hive, KeyId parent, std::u16string_view name) {
  const FoldedName folded(name);
  Statement s(hive, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  s.Bind(1, parent).BindFolded(2, folded);
  return s.Step() ? s.Int(0) : 0;
}

namespace {

// "SELECT <what> FROM keys k1 JOIN keys k2 ON k2.parent = k1.id AND k2.folded = ?3 ... WHERE
// k1.parent = ?1 AND k1.folded = ?2": the keys of `depth` components below ?1, each found through
// the (parent, folded) index, the last one named k<depth>; with `value`, joined to its value
// folded as ?<depth + 2>. Built once per depth, so that each is prepared once per connection.
std::string WalkSql(size_t depth, bool value) {
  const std::string last = "k" + std::to_string(depth);
  std::string sql = value ? "SELECT v.type, v.data FROM keys k1" : "SELECT " + last + ".id FROM keys k1";
  for (size_t i = 2; i <= depth; ++i) {
    const std::string k = "k" + std::to_string(i);
    sql += " JOIN keys " + k + " ON " + k + ".parent = k" + std::to_string(i - 1) + ".id AND " + k +
           ".folded = ?" + std::to_string(i + 1);
  }
  if (value) sql += " JOIN vals v ON v.key = " + last + ".id AND v.folded = ?" + std::to_string(depth + 2);
  return sql + " WHERE k1.parent = ?1 AND k1.folded = ?2";
}

// The statements' text for 1 to kWalkStep components, without and with the value; never
// destroyed, since connections keep their prepared statements by the text's address.
const char* WalkStatement(size_t depth, bool value) {
  static const std::vector<std::string>* texts = [] {
    auto* made = new std::vector<std::string>;
    for (bool withValue : {false, true}) {
      for (size_t depth = 1; depth <= kWalkStep; ++depth) made->push_back(WalkSql(depth, withValue));
    }
    return made;
  }();
  return (*texts)[(value ? kWalkStep : 0) + depth - 1].c_str();
}

// Binds the walk's parameters: the parent, then each component's folded name.
class WalkStatementHolder {
 public:
  WalkStatementHolder(Hive& hive, KeyId from, const std::u16string_view* parts, size_t count,
                      const std::u16string_view* valueName)
      : statement_(hive, WalkStatement(count, valueName != nullptr)) {
    statement_.Bind(1, from);
    for (size_t i = 0; i < count; ++i) statement_.BindFolded(static_cast<int>(i + 2), folded_[i].emplace(parts[i]));
    if (valueName) statement_.BindFolded(static_cast<int>(count + 2), folded_[count].emplace(*valueName));
  }
  Statement& statement() { return statement_; }

 private:
  // Declared first: the bound names outlive the statement that points at them.
  std::array<std::optional<FoldedName>, kWalkStep + 1> folded_;
  Statement statement_;
};

}  // namespace

KeyId WalkPath(Hive& hive, KeyId from, const KeyPath& path) {
  KeyId key = from;
  for (size_t done = 0; done < path.size() && key;) {
    const size_t count = std::min(kWalkStep, path.size() - done);
    WalkStatementHolder walk(hive, key, path.data() + done, count, nullptr);
    key = walk.statement().Step() ? walk.statement().Int(0) : 0;
    done += count;
  }
  return key;
}

bool ReadPathValue(Hive& hive, KeyId from, const KeyPath& path, std::u16string_view name, DWORD& type,
                   std::string& data) {
  if (path.empty()) return ReadValue(hive, from, name, type, data);
  // All but the last step's components first, then the last step with the value.
  const size_t last = (path.size() - 1) / kWalkStep * kWalkStep;
  const KeyId parent = WalkPath(hive, from, path.first(last));
  if (!parent) return false;
  WalkStatementHolder walk(hive, parent, path.data() + last, path.size() - last, &name);
  if (!walk.statement().Step()) return false;
  type = static_cast<DWORD>(walk.statement().Int(0));
  data.assign(walk.statement().Bytes(1));
  return true;
}

KeyId CreateSubkey(Hive& hive, KeyId parent, std::u16string_view name, std::u16string_view className,
                   DWORD options) {
  KeyId id = 0;
  {
    const FoldedName folded(name);
    Statement s(hive,
                "INSERT INTO keys(parent, name, folded, class, options, written) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
                "RETURNING id");
    s.Bind(1, parent).BindName(2, name).BindFolded(3, folded).BindName(4, className);
    s.Bind(5, options).Bind(6, static_cast<std::int64_t>(FileTimeNow()));
    if (s.Step()) id = s.Int(0);
  }
  TouchKey(hive, parent);
  return id;
}

bool SubkeyAt(Hive& hive, KeyId parent, DWORD index, KeyRow& row) {
  Statement s(hive,
              "SELECT name, class, options, " KEY_WRITTEN
              " FROM keys k WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
  s.Bind(1, parent).Bind(2, index);
  if (!s.Step()) return false;
  row.name = s.Name(0);
  row.className = s.Name(1);
  row.options = static_cast<DWORD>(s.Int(2));
  row.written = static_cast<ULONGLONG>(s.Int(3));
  return true;
}

bool HasSubkeys(Hive& hive, KeyId key) {
  Statement s(hive, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  s.Bind(1, key);
  return s.Step();
}

DWORD KeyDepth(Hive& hive, KeyId key, DWORD limit) {
  Statement s(hive,
              "WITH RECURSIVE up(id, depth) AS (SELECT ?1, 0 UNION ALL "
              "SELECT k.parent, up.depth + 1 FROM keys k JOIN up ON k.id = up.id "
              "WHERE k.parent IS NOT NULL AND up.depth <= ?2) "
              "SELECT max(depth) FROM up");
  s.Bind(1, key).Bind(2, limit);
  return s.Step() ? static_cast<DWORD>(s.Int(0)) : 0;
}

KeyCounts CountKey(Hive& hive, KeyId key) {
  KeyCounts counts;
  {
    Statement s(hive,
                "SELECT count(*), coalesce(max(length(name)), 0) / 2, coalesce(max(length(class)), 0) / 2 "
                "FROM keys WHERE parent = ?1");
    s.Bind(1, key);
    if (s.Step()) {
      counts.subkeys = static_cast<DWORD>(s.Int(0));
      counts.maxSubkeyName = static_cast<DWORD>(s.Int(1));
      counts.maxClassName = static_cast<DWORD>(s.Int(2));
    }
  }
  Statement s(hive,
              "SELECT count(*), coalesce(max(length(name)), 0) / 2, coalesce(max(length(data)), 0) "
              "FROM vals WHERE key = ?1");
  s.Bind(1, key);
  if (s.Step()) {
    counts.values = static_cast<DWORD>(s.Int(0));
    counts.maxValueName = static_cast<DWORD>(s.Int(1));
    counts.maxValueData = static_cast<DWORD>(s.Int(2));
  }
  return counts;
}

bool SubtreeHasFixedKey(Hive& hive, KeyId key, bool includeKey) {
  Statement s(hive, includeKey
                        ? SUBTREE_CTE "SELECT 1 FROM keys WHERE id IN (SELECT id FROM sub) AND (options & ?2) != 0 LIMIT 1"
                        : BELOW_CTE "SELECT 1 FROM keys WHERE id IN (SELECT id FROM sub) AND (options & ?2) != 0 LIMIT 1");
  s.Bind(1, key).Bind(2, kFixedKey);
  return s.Step();
}

void DeleteSubtree(Hive& hive, KeyId key, bool includeKey) {
  KeyId parent = 0;
  if (includeKey) {
    Statement s(hive, "SELECT parent FROM keys WHERE id = ?1");
    s.Bind(1, key);
    if (s.Step()) parent = s.Int(0);
  }
  {
    Statement s(hive, includeKey ? SUBTREE_CTE "DELETE FROM vals WHERE key IN (SELECT id FROM sub)"
                                 : BELOW_CTE "DELETE FROM vals WHERE key IN (SELECT id FROM sub)");
    s.Bind(1, key);
    s.Step();
  }
  {
    Statement s(hive, includeKey ? SUBTREE_CTE "DELETE FROM keys WHERE id IN (SELECT id FROM sub)"
                                 : BELOW_CTE "DELETE FROM keys WHERE id IN (SELECT id FROM sub)");
    s.Bind(1, key);
    s.Step();
  }
  TouchKey(hive, includeKey ? parent : key);
}

void DeleteValues(Hive& hive, KeyId key) {
  Statement s(hive, "DELETE FROM vals WHERE key = ?1");
  s.Bind(1, key);
  s.Step();
  TouchKey(hive, key);
}

void TouchKey(Hive& hive, KeyId key) {
  Statement s(hive, "UPDATE keys SET written = ?2 WHERE id = ?1");
  s.Bind(1, key).Bind(2, static_cast<std::int64_t>(FileTimeNow()));
  s.Step();
}

bool ReadValue(Hive& hive, KeyId key, std::u16string_view name, DWORD& type, std::string& data) {
  const FoldedName folded(name);
  Statement s(hive, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
  s.Bind(1, key).BindFolded(2, folded);
  if (!s.Step()) return false;
  type = static_cast<DWORD>(s.Int(0));
  data.assign(s.Bytes(1));
  return true;
}

ValueLookup ReadValueOfKey(Hive& hive, KeyId key, std::u16string_view name, DWORD& type, std::string& data) {
  const FoldedName folded(name);
  Statement s(hive,
              "SELECT v.type, v.data FROM keys k LEFT JOIN vals v ON v.key = k.id AND v.folded = ?2 WHERE k.id = ?1");
  s.Bind(1, key).BindFolded(2, folded);
  if (!s.Step()) return ValueLookup::KeyDeleted;
  if (s.IsNull(0)) return ValueLookup::NoValue;
  type = static_cast<DWORD>(s.Int(0));
  data.assign(s.Bytes(1));
  return ValueLookup::Found;
}

bool WriteValue(Hive& hive, KeyId key, std::u16string_view name, DWORD type, const void* data, size_t size) {
  const FoldedName folded(name);
  // The SELECT's WHERE both keeps a deleted key from gaining a value and tells the upsert's
  // ON CONFLICT from a join constraint, as SQLite asks of an INSERT from a SELECT.
  Statement s(hive,
              "INSERT INTO vals(key, name, folded, type, data, written) "
              "SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE EXISTS (SELECT 1 FROM keys WHERE id = ?1) "
              "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data, "
              "written = excluded.written");
  s.Bind(1, key).BindName(2, name).BindFolded(3, folded).Bind(4, type).BindBytes(5, data, size);
  s.Bind(6, static_cast<std::int64_t>(FileTimeNow()));
  s.Step();
  return s.Changes() != 0;
}

bool DeleteValue(Hive& hive, KeyId key, std::u16string_view name) {
  bool found;
  {
    const FoldedName folded(name);
    Statement s(hive, "DELETE FROM vals WHERE key = ?1 AND folded = ?2 RETURNING 1");
    s.Bind(1, key).BindFolded(2, folded);
    found = s.Step();
    while (s.Step()) {
    }
  }
  if (found) TouchKey(hive, key);
  return found;
}

bool ValueAt(Hive& hive, KeyId key, DWORD index, ValueRow& row) {
  Statement s(hive, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
  s.Bind(1, key).Bind(2, index);
  if (!s.Step()) return false;
  row.name = s.Name(0);
  row.type = static_cast<DWORD>(s.Int(1));
  row.data.assign(s.Bytes(2));
  return true;
}

}  // namespace qcompat::registry
