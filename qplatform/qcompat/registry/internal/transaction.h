// A transaction over several registry calls, for the tools (qreg import): not a platform call,
// and not exported under a platform name.
//
// Contract: from its construction until Commit, the calling thread's registry changes form one
// transaction per hive that they touch: no other process sees them, and without Commit they are
// all undone. Each call inside it still succeeds or fails as a whole, as outside. It belongs to
// the thread that made it and is used there only. One scope at a time in the process: another
// thread's scope waits for this one to end, and this process's other threads wait for the hives
// it has touched until it ends. A scope made inside another on the same thread joins the outer
// one (its Commit does nothing). Usage:
//   qcompat::registry::RegistryTransaction transaction;
//   ... Reg* calls; return on the first failure, which undoes them all ...
//   LONG error = transaction.Commit();
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

namespace qcompat::registry {

class Hive;

class RegistryTransaction {
 public:
  RegistryTransaction();
  // Undoes whatever was not committed.
  ~RegistryTransaction();
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  // Commits each hive in the order it was first touched; the first that fails is rolled back with
  // all that follow it, and its error returned. The scope is over afterwards: later calls of the
  // thread run on their own.
  LONG Commit();

 private:
  friend class Hive;
  // The calling thread's scope, or null.
  static RegistryTransaction* OfThisThread();
  // Takes the hive into the scope on its first use: its transaction opens, and this process's
  // other threads wait for it until the scope ends.
  LONG Enlist(Hive& hive);
  LONG End(bool commit);

  bool outer_;
  std::unique_lock<std::mutex> exclusive_;      // of the outer scope: one in the process
  std::vector<std::shared_ptr<Hive>> hives_;  // enlisted, in the order of first use
};

}  // namespace qcompat::registry
