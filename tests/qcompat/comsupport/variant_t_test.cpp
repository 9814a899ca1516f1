// _variant_t: the VARTYPE each constructor gives, value semantics of copies, extraction with
// conversion, and the failures it throws.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qcompat/com/test_objects.h"
#include "qcompat/comsupport/comsupport.h"

namespace {

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : u""; }

TEST(VariantT, ConstructorsGiveTheMatchingType) {
  CY cy;
  cy.int64 = 12345;
  DECIMAL dec{};
  dec.Lo64 = 7;
  dec.scale = 1;
  struct Case {
    const char* what;
    std::function<_variant_t()> make;
    VARTYPE vt;
  };
  const std::vector<Case> cases = {
      {"default", [] { return _variant_t(); }, VT_EMPTY},
      {"short", [] { return _variant_t(static_cast<short>(-2)); }, VT_I2},
      {"short as bool", [] { return _variant_t(static_cast<short>(5), VT_BOOL); }, VT_BOOL},
      {"LONG", [] { return _variant_t(static_cast<LONG>(-70000)); }, VT_I4},
      {"LONG as error", [] { return _variant_t(static_cast<LONG>(E_FAIL), VT_ERROR); }, VT_ERROR},
      {"float", [] { return _variant_t(1.5f); }, VT_R4},
      {"double", [] { return _variant_t(2.25); }, VT_R8},
      {"double as date", [] { return _variant_t(45000.5, VT_DATE); }, VT_DATE},
      {"currency", [cy] { return _variant_t(cy); }, VT_CY},
      {"wide text", [] { return _variant_t(u"text"); }, VT_BSTR},
      {"narrow text", [] { return _variant_t("text"); }, VT_BSTR},
      {"_bstr_t", [] { return _variant_t(_bstr_t(u"text")); }, VT_BSTR},
      {"bool", [] { return _variant_t(true); }, VT_BOOL},
      {"decimal", [dec] { return _variant_t(dec); }, VT_DECIMAL},
      {"byte", [] { return _variant_t(static_cast<BYTE>(200)); }, VT_UI1},
      {"char", [] { return _variant_t('x'); }, VT_I1},
      {"unsigned short", [] { return _variant_t(static_cast<unsigned short>(60000)); }, VT_UI2},
      {"ULONG", [] { return _variant_t(static_cast<ULONG>(4000000000u)); }, VT_UI4},
      {"64-bit", [] { return _variant_t(static_cast<LONGLONG>(-1) << 40); }, VT_I8},
      {"unsigned 64-bit", [] { return _variant_t(static_cast<ULONGLONG>(1) << 63); }, VT_UI8},
  };
  for (const Case& c : cases) EXPECT_EQ(c.make().vt, c.vt) << c.what;
  EXPECT_EQ(_variant_t(static_cast<short>(5), VT_BOOL).boolVal, VARIANT_TRUE);
  EXPECT_EQ(_variant_t(dec).decVal.Lo64, 7u);
  EXPECT_THROW(_variant_t(static_cast<short>(1), VT_R8), _com_error);
  EXPECT_THROW(_variant_t(1.0, VT_I4), _com_error);
}

TEST(VariantT, CopiesOwnTheirValue) {
  _variant_t a(u"original");
  _variant_t b(a);
  EXPECT_NE(a.bstrVal, b.bstrVal);  // a copy of the BSTR, not the same one
  EXPECT_TRUE(a == b);
  b = u"changed";
  EXPECT_EQ(Text(a.bstrVal), u"original");
  _variant_t moved(std::move(b));
  EXPECT_EQ(b.vt, VT_EMPTY);
  EXPECT_EQ(Text(moved.bstrVal), u"changed");
  EXPECT_FALSE(a == moved);
  EXPECT_TRUE(_variant_t(3L) != _variant_t(static_cast<short>(3)));  // same number, other type
}

TEST(VariantT, InterfacesAreCountedByCopiesAndExtraction) {
  comtest::CountingDispatch object;
  {
    _variant_t v(static_cast<IDispatch*>(&object));
    EXPECT_EQ(object.refs, 2);
    _variant_t copy(v);
    EXPECT_EQ(object.refs, 3);
    IDispatch* extracted = copy;  // a new reference
    EXPECT_EQ(object.refs, 4);
    extracted->Release();
    v = static_cast<IUnknown*>(static_cast<IDispatch*>(&object));  // replaces one reference by another
    EXPECT_EQ(v.vt, VT_UNKNOWN);
    EXPECT_EQ(object.refs, 3);
    _variant_t taken(static_cast<IDispatch*>(&object), false);  // takes over a reference
    object.AddRef();
    EXPECT_EQ(object.refs, 4);
  }
  EXPECT_EQ(object.refs, 1);
}

TEST(VariantT, ExtractionConvertsACopy) {
  const _variant_t number(static_cast<LONG>(42));
  EXPECT_EQ(static_cast<double>(number), 42.0);
  EXPECT_EQ(static_cast<short>(number), 42);
  EXPECT_EQ(static_cast<_bstr_t>(number), _bstr_t(u"42"));
  EXPECT_EQ(_bstr_t(number), _bstr_t(u"42"));
  EXPECT_EQ(number.vt, VT_I4);  // the source is left as it was
  EXPECT_TRUE(static_cast<bool>(number));
  const _variant_t text(u"17");
  EXPECT_EQ(static_cast<LONG>(text), 17);
  EXPECT_EQ(static_cast<BYTE>(text), 17);
  // What does not convert throws the conversion's failure.
  try {
    (void)static_cast<LONG>(_variant_t(u"not a number"));
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
  }
  EXPECT_THROW((void)static_cast<BYTE>(_variant_t(static_cast<LONG>(300))), _com_error);
}

TEST(VariantT, ChangeTypeAttachDetachAndClear) {
  _variant_t v(static_cast<LONG>(5));
  v.ChangeType(VT_BSTR);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Text(v.bstrVal), u"5");
  _variant_t other;
  other.ChangeType(VT_R8, &v);
  EXPECT_EQ(other.dblVal, 5.0);
  EXPECT_THROW(v.ChangeType(VT_DISPATCH), _com_error);

  VARIANT raw;
  VariantInit(&raw);
  raw.vt = VT_BSTR;
  raw.bstrVal = SysAllocString(u"raw");
  v.Attach(raw);
  EXPECT_EQ(raw.vt, VT_EMPTY);
  EXPECT_EQ(Text(v.bstrVal), u"raw");
  VARIANT out = v.Detach();
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(Text(out.bstrVal), u"raw");
  VariantClear(&out);

  _variant_t cleared(u"x");
  cleared.Clear();
  EXPECT_EQ(cleared.vt, VT_EMPTY);
  VARIANT* address = _variant_t(u"y").GetAddress();
  EXPECT_NE(address, nullptr);
}

}  // namespace
