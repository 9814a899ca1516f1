#include <gtest/gtest.h>

#include "qcompat/atl/atl.h"

namespace {

TEST(CAtlException, CarriesItsHresult) {
  try {
    AtlThrow(E_ACCESSDENIED);
    FAIL() << "no exception";
  } catch (const CAtlException& e) {
    EXPECT_EQ(e.m_hr, E_ACCESSDENIED);
    const HRESULT hr = e;
    EXPECT_EQ(hr, E_ACCESSDENIED);
  }
  EXPECT_EQ(static_cast<HRESULT>(ATL::CAtlException()), E_FAIL);
}

TEST(CAtlException, LastWin32ErrorBecomesItsHresult) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  try {
    AtlThrowLastWin32();
    FAIL() << "no exception";
  } catch (const CAtlException& e) {
    EXPECT_EQ(e.m_hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }
}

}  // namespace
