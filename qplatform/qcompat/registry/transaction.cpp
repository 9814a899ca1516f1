#include "qcompat/registry/internal/transaction.h"

#include "qcompat/base/errorcodes.h"
#include "qcompat/registry/internal/hive.h"

namespace qcompat::registry {
namespace {

thread_local RegistryTransaction* t_scope = nullptr;

std::mutex& Scopes() {
  static std::mutex* scopes = new std::mutex;  // never destroyed: a scope may end during exit
  return *scopes;
}

}  // namespace

RegistryTransaction::RegistryTransaction() : outer_(t_scope == nullptr) {
  if (!outer_) return;
  exclusive_ = std::unique_lock<std::mutex>(Scopes());
  t_scope = this;
}

RegistryTransaction::~RegistryTransaction() { End(/*commit=*/false); }

LONG RegistryTransaction::Commit() { return End(/*commit=*/true); }

RegistryTransaction* RegistryTransaction::OfThisThread() { return t_scope; }

LONG RegistryTransaction::Enlist(Hive& hive) {
  for (const auto& enlisted : hives_) {
    if (enlisted.get() == &hive) return ERROR_SUCCESS;
  }
  if (const LONG error = hive.BeginScope()) return error;
  hives_.push_back(hive.shared_from_this());
  return ERROR_SUCCESS;
}

LONG RegistryTransaction::End(bool commit) {
  if (!outer_ || t_scope != this) return ERROR_SUCCESS;
  t_scope = nullptr;
  LONG first = ERROR_SUCCESS;
  for (const auto& hive : hives_) {
    const LONG error = hive->EndScope(commit && first == ERROR_SUCCESS);
    if (first == ERROR_SUCCESS) first = error;
  }
  hives_.clear();
  exclusive_.unlock();
  return first;
}

}  // namespace qcompat::registry
