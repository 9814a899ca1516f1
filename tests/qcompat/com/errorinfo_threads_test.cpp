#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qcompat/com/com.h"
#include "qcompat/com/test_objects.h"

using comtest::CountingErrorInfo;

namespace {

TEST(ErrorInfoThreads, InformationSetOnOneThreadIsNotSeenByAnother) {
  CountingErrorInfo object;
  ASSERT_EQ(SetErrorInfo(0, &object), S_OK);
  HRESULT other = E_FAIL;
  IErrorInfo* seen = reinterpret_cast<IErrorInfo*>(1);
  std::thread([&] { other = GetErrorInfo(0, &seen); }).join();
  EXPECT_EQ(other, S_FALSE);
  EXPECT_EQ(seen, nullptr);
  IErrorInfo* mine = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &mine), S_OK);
  EXPECT_EQ(mine, &object);
  mine->Release();
}

TEST(ErrorInfoThreads, ThreadEndReleasesItsInformation) {
  CountingErrorInfo object;
  std::thread([&] { SetErrorInfo(0, &object); }).join();
  EXPECT_EQ(object.refs, 1);
}

TEST(ErrorInfoThreads, ObjectIsSharedSafelyBetweenThreads) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        info->AddRef();
        if (t % 2)
          create->SetDescription(const_cast<LPOLESTR>(u"text"));
        else {
          BSTR b = nullptr;
          info->GetDescription(&b);
          SysFreeString(b);
        }
        SetErrorInfo(0, info);  // each thread's slot holds one more reference until it ends
        info->Release();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(info->Release(), 1u);
  EXPECT_EQ(create->Release(), 0u);
}

}  // namespace
