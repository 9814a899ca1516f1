// The key and value operations of a hive, each a few bound SQL statements. Not exported.
//
// Contract: called only inside Hive::Run on the same hive (the caller holds the hive and its
// transaction); SQLite failures are thrown as SqlFailure. Names are compared through their folded
// form and stored as written.
#pragma once

#include <string>
#include <string_view>
#include <span>

#include "qcompat/registry/internal/hive.h"

namespace qcompat::registry {

struct KeyRow {
  std::u16string name;
  std::u16string className;
  DWORD options = 0;
  ULONGLONG written = 0;  // FILETIME of the last change
};

struct KeyCounts {
  DWORD subkeys = 0, maxSubkeyName = 0, maxClassName = 0;  // name lengths in characters
  DWORD values = 0, maxValueName = 0, maxValueData = 0;    // data length in bytes
};

struct ValueRow {
  std::u16string name;
  DWORD type = 0;
  std::string data;
};

bool KeyExists(Hive& hive, KeyId key);
bool ReadKey(Hive& hive, KeyId key, KeyRow& row);
// The subkey of that name, or 0.
KeyId FindSubkey(Hive& hive, KeyId parent, std::u16string_view name);

// The components a walk below a key takes in one statement; a longer path takes more than one.
constexpr size_t kWalkStep = 8;
using KeyPath = std::span<const std::u16string_view>;
// The key that `path` names below `from` (`from` itself for an empty path), or 0 when a component
// is missing.
KeyId WalkPath(Hive& hive, KeyId from, const KeyPath& path);
// The value `name` of the key that `path` names below `from`: false when the key or the value is
// missing. One statement for a path of up to kWalkStep components.
bool ReadPathValue(Hive& hive, KeyId from, const KeyPath& path, std::u16string_view name, DWORD& type,
                   std::string& data);
KeyId CreateSubkey(Hive& hive, KeyId parent, std::u16string_view name, std::u16string_view className,
                   DWORD options);
// Subkeys in case-insensitive name order.
bool SubkeyAt(Hive& hive, KeyId parent, DWORD index, KeyRow& row);
bool HasSubkeys(Hive& hive, KeyId key);
// The levels between the key and the hive's root (0 for the root itself), counted no further
// than `limit` + 1, so that a damaged hive whose parents loop still gives an answer.
DWORD KeyDepth(Hive& hive, KeyId key, DWORD limit);
KeyCounts CountKey(Hive& hive, KeyId key);
// Whether anything below the key (and, with includeKey, the key itself) is a fixed key.
bool SubtreeHasFixedKey(Hive& hive, KeyId key, bool includeKey);
// Removes everything below the key with all its values; with includeKey also the key itself and
// its values.
void DeleteSubtree(Hive& hive, KeyId key, bool includeKey);
void DeleteValues(Hive& hive, KeyId key);
// Records a change of the key itself or of its set of subkeys or values (its last write time).
void TouchKey(Hive& hive, KeyId key);

bool ReadValue(Hive& hive, KeyId key, std::u16string_view name, DWORD& type, std::string& data);
// ReadValue and KeyExists in one statement, for a read that needs no transaction of several.
enum class ValueLookup { Found, NoValue, KeyDeleted };
ValueLookup ReadValueOfKey(Hive& hive, KeyId key, std::u16string_view name, DWORD& type, std::string& data);
// Creates the value or replaces its type and data, and records the change as the key's last write;
// a replaced value keeps its name and position. One statement; false, writing nothing, when the
// key is gone.
bool WriteValue(Hive& hive, KeyId key, std::u16string_view name, DWORD type, const void* data, size_t size);
bool DeleteValue(Hive& hive, KeyId key, std::u16string_view name);
// Values in the order they were first created.
bool ValueAt(Hive& hive, KeyId key, DWORD index, ValueRow& row);

}  // namespace qcompat::registry
