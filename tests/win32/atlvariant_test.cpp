// The class framework's CComVariant against the platform's headers: LONG is long there, so the
// integer constructors must not leave a plain int ambiguous, as the platform's framework does not.
#include <gtest/gtest.h>

#include "qcompat/atl/atl.h"

namespace {

TEST(AtlVariant32, AnIntIsAFourByteInteger) {
  const ATL::CComVariant seven(7);
  EXPECT_EQ(seven.vt, VT_I4);
  EXPECT_EQ(seven.lVal, 7);
  const ATL::CComVariant asInt(-3, VT_INT);
  EXPECT_EQ(asInt.vt, VT_INT);
  EXPECT_EQ(asInt.intVal, -3);
  const ATL::CComVariant asLong(LONG(9));
  EXPECT_EQ(asLong.vt, VT_I4);
  EXPECT_EQ(asLong.lVal, 9);
}

}  // namespace
