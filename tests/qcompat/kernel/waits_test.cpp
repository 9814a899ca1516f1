// Handles, events, unnamed mutexes and waits, as seen by one thread.
#include <gtest/gtest.h>

#include "kernel_test_util.h"
#include "qcompat/kernel/kernel.h"

using kerneltest::ScopedHandle;

TEST(Handles, BadClosedAndWrongKindHandlesAreInvalid) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ScopedHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  ASSERT_TRUE(event && mutex);
  EXPECT_FALSE(SetEvent(mutex.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ASSERT_TRUE(CloseHandle(event));

  for (HANDLE bad : {event, reinterpret_cast<HANDLE>(0x7ff0), static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));  // closing the pseudo handle has no effect
}

TEST(Event, ManualResetStaysSetAndAutoResetLetsOneWaitThrough) {
  struct Case {
    BOOL manual;
    DWORD second_wait;
  };
  for (const Case& c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
    ScopedHandle event(CreateEventW(nullptr, c.manual, FALSE, nullptr));
    ASSERT_TRUE(event);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(event.get(), 20), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(SetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.second_wait) << "manual " << c.manual;
    ASSERT_TRUE(ResetEvent(event.get()));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  ScopedHandle initially_set(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(initially_set.get(), 0), WAIT_OBJECT_0);
}

TEST(Mutex, OwnerTakesItRecursivelyAndMustReleaseAsOften) {
  ScopedHandle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_OBJECT_0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReleaseMutex(mutex.get())) << i;
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(WaitForMultipleObjects, AnyAnswersTheFirstSignalledAndAllTakesAllAtOnce) {
  ScopedHandle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ScopedHandle b(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  ScopedHandle c(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  const HANDLE handles[] = {a.get(), b.get(), c.get()};
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // A wait for all consumes nothing until every object is signalled.
  SetEvent(a.get());
  SetEvent(b.get());
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(c.get());
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(WaitForMultipleObjects, RefusesWhatThePlatformRefuses) {
  ScopedHandle a(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  const HANDLE twice[] = {a.get(), a.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const HANDLE with_bad[] = {a.get(), reinterpret_cast<HANDLE>(0x7ff0)};
  EXPECT_EQ(WaitForMultipleObjects(2, with_bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ThreadLocale, StartsAsTheUserDefaultAndRefusesNonLocales) {
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  ASSERT_TRUE(SetThreadLocale(0x0407));
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  EXPECT_FALSE(SetThreadLocale(LOCALE_NEUTRAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(SetThreadLocale(LOCALE_USER_DEFAULT));
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
}

TEST(Clocks, PerformanceCounterCountsNanosecondsAndNeverGoesBack) {
  LARGE_INTEGER frequency, first, second;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  ASSERT_TRUE(QueryPerformanceCounter(&first));
  const ULONGLONG ticks = GetTickCount64();
  ASSERT_TRUE(QueryPerformanceCounter(&second));
  EXPECT_LE(first.QuadPart, second.QuadPart);
  EXPECT_LE(ticks, GetTickCount64());
}
