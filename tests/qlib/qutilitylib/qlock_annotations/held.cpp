// Compiled, not run, by qlock_annotations_check: a member guarded by a CQCOMLock, touched only
// under a CQLockHolder of it or in a function that requires the lock. Must compile warning-free.
#include "qlib/qutilitylib/qlock.h"

class CCounter {
 public:
  void Add() {
    CQLockHolder holder(m_lock);
    AddLocked();
  }
  int Get() const {
    CQLockHolder holder(m_lock);
    return m_nCount;
  }

 private:
  void AddLocked() REQUIRES(m_lock) { ++m_nCount; }

  mutable CQCOMLock m_lock;
  int m_nCount GUARDED_BY(m_lock) = 0;
};

int main() {
  CCounter counter;
  counter.Add();
  return counter.Get() == 1 ? 0 : 1;
}
