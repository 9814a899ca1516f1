// Compiled, not run, by qlock_annotations_check: the same counter, its member written without the
// lock and its locked part called without it. clang must refuse both.
#include "qlib/qutilitylib/qlock.h"

class CCounter {
 public:
  void Add() { ++m_nCount; }
  void AddBypassing() { AddLocked(); }

 private:
  void AddLocked() REQUIRES(m_lock) { ++m_nCount; }

  CQCOMLock m_lock;
  int m_nCount GUARDED_BY(m_lock) = 0;
};

int main() {
  CCounter counter;
  counter.Add();
  counter.AddBypassing();
  return 0;
}
