// A second account on this machine, for the tests of what another account can and cannot do.
// Only root can stand for one: what another account owns is a file or folder chowned to
// kOtherUid, and what it does is done by a forked child that drops to that account.
//
// Usage:
//   KEVENT_SKIP_UNLESS_ROOT();
//   ASSERT_EQ(::lchown(path, testsupport::kOtherUid, testsupport::kOtherGid), 0);
//   EXPECT_EQ(testsupport::RunAsOtherAccount([] { return Probe() ? 0 : 1; }), 0);
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

// nobody on Debian: an account that owns nothing of the test's.
constexpr uid_t kOtherUid = 65534;
constexpr gid_t kOtherGid = 65534;

// Runs `body` in a forked child that has become the other account (no supplementary groups) and
// answers the child's exit code, body's result; -1 when the child could not drop to the account
// or did not end by itself within 30 seconds (it is killed then). Only root can do this.
int RunAsOtherAccount(const std::function<int()>& body);

}  // namespace testsupport

#define KEVENT_SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to stand for a second account"
