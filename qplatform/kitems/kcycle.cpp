// The reachability walk behind cycle refusal.
#include "kcycle.h"

#include <unordered_set>
#include <vector>

bool KReaches(IKObjectInternal* start, IKObjectInternal* target) {
  if (start == target) return true;
  // Every object met stays referenced until the walk ends, so that no address in `seen` can be
  // reused by a new object meanwhile.
  std::vector<ATL::CComPtr<IKObjectInternal>> met{ATL::CComPtr<IKObjectInternal>(start)};
  std::unordered_set<IKObjectInternal*> seen{start};
  std::vector<ATL::CComPtr<IKObjectInternal>> nested;
  for (size_t next = 0; next < met.size(); ++next) {
    nested.clear();
    met[next]->NestedObjects(nested);
    for (ATL::CComPtr<IKObjectInternal>& object : nested) {
      if (object == target) return true;
      if (seen.insert(object.p).second) met.push_back(std::move(object));
    }
  }
  return false;
}
