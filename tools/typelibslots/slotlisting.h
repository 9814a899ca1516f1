// The listing of a type library's interfaces that the win32 stage compares between qidl's library
// (read by tools/typelibslots) and widl's (read by the platform, tests/win32/typelibslots): one
// header line per interface, then one line per member, sorted so that the order in which each
// library keeps its members does not matter:
//   <interface|dual|dispinterface> <name> slots <table slots, its bases' included>
//     <slot or -> <memid> <invoke kind> <name>
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace typelibslots {

struct Member {
  int slot;  // -1: no table slot (a dispinterface's member)
  long memid;
  unsigned invokeKind;  // INVOKEKIND; 0 for a dispinterface's property
  std::string name;
  bool operator<(const Member& o) const {
    if (slot != o.slot) return slot < o.slot;
    if (memid != o.memid) return memid < o.memid;
    return invokeKind < o.invokeKind;
  }
};

inline void PrintInterface(const char* kind, const std::string& name, unsigned slots, std::vector<Member> members) {
  std::printf("%s %s slots %u\n", kind, name.c_str(), slots);
  std::sort(members.begin(), members.end());
  for (const Member& m : members) {
    if (m.slot < 0) std::printf("  - %ld %u %s\n", m.memid, m.invokeKind, m.name.c_str());
    else std::printf("  %d %ld %u %s\n", m.slot, m.memid, m.invokeKind, m.name.c_str());
  }
}

}  // namespace typelibslots
