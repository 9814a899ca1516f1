// One library used from several threads at once: type infos handed out and released, the lazily
// built member lists, and calls, while the last reference may go on any thread.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "calc_object.h"
#include "typelib_fixture.h"

namespace calctest {
namespace {

TEST(TypeLibThreads, SharedLibraryServesConcurrentLookupsAndCalls) {
  testsupport::TempDir root("typelib-threads");
  testsupport::ScopedEnv env("QCOMPAT_ROOT", root.str());
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLib(Wide(CALC_TLB_PATH).c_str(), &lib), S_OK);
  constexpr int kThreads = 6;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    lib->AddRef();
    threads.emplace_back([lib, t, &failures] {
      for (int round = 0; round < 40; ++round) {
        ITypeInfo* info = nullptr;
        if (lib->GetTypeInfoOfGuid(IID_ICalculator, &info) != S_OK) {
          ++failures[t];
          continue;
        }
        LPOLESTR name = const_cast<LPOLESTR>(u"Add");
        MEMBERID id = 0;
        if (info->GetIDsOfNames(&name, 1, &id) != S_OK || id != 1) ++failures[t];
        Calculator object(info);
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = args[1].vt = VT_I4;
        args[0].lVal = round;
        args[1].lVal = t;
        DISPPARAMS params{args, nullptr, 2, 0};
        VARIANT result;
        VariantInit(&result);
        if (object.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr) != S_OK ||
            result.lVal != round + t)
          ++failures[t];
        info->Release();
      }
      lib->Release();  // the last of these may free the library
    });
  }
  lib->Release();
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// A member's call description and the name table are prepared on first use: threads that all
// make their first call at once must each see them whole.
TEST(TypeLibThreads, FirstCallsFromManyThreadsAtOnceAllSucceed) {
  testsupport::TempDir root("typelib-threads");
  testsupport::ScopedEnv env("QCOMPAT_ROOT", root.str());
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLib(Wide(CALC_TLB_PATH).c_str(), &lib), S_OK);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ICalculator, &info), S_OK);
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Calculator object(info);
      VARIANT args[2];
      VariantInit(&args[0]);
      VariantInit(&args[1]);
      args[0].vt = args[1].vt = VT_I4;
      args[0].lVal = 1;
      args[1].lVal = t;
      DISPPARAMS params{args, nullptr, 2, 0};
      VARIANT result;
      VariantInit(&result);
      LPOLESTR name = const_cast<LPOLESTR>(u"add");
      MEMBERID id = 0;
      start.arrive_and_wait();
      if (t % 2 == 0 && (info->GetIDsOfNames(&name, 1, &id) != S_OK || id != 1)) ++failures[t];
      if (object.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr) != S_OK ||
          result.vt != VT_I4 || result.lVal != t + 1)
        ++failures[t];
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  info->Release();
  lib->Release();
}

}  // namespace
}  // namespace calctest
