// The generated declarations keep the platform's table layout: each member sits at the slot a
// client that knows only slot numbers would call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kevent.h"
#include "kitems.h"

namespace {

// The table slot of a virtual member, read from its member pointer: in this ABI (Itanium C++) a
// pointer to a virtual member holds 1 + the byte offset of its entry in the table.
template <class M>
std::size_t SlotOf(M member) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adjust;
  } rep;
  static_assert(sizeof(member) == sizeof(rep));
  std::memcpy(&rep, &member, sizeof rep);
  EXPECT_EQ(rep.ptr % sizeof(void*), 1u) << "not a virtual member";
  return (rep.ptr - 1) / sizeof(void*);
}

struct SlotCase {
  const char* member;
  std::size_t actual;
  std::size_t expected;
};

TEST(GeneratedHeader, MembersSitAtTheirTableSlots) {
  const std::vector<SlotCase> cases = {
      {"IKEventControl::FlushEvents", SlotOf(&IKEventControl::FlushEvents), 3},
      {"_IKEventDispatcher::AddListener", SlotOf(&_IKEventDispatcher::AddListener), 7},
      {"_IKEventDispatcher::RemoveListener", SlotOf(&_IKEventDispatcher::RemoveListener), 8},
      {"_IKEventDispatcher::RemoveAllListeners", SlotOf(&_IKEventDispatcher::RemoveAllListeners), 9},
      {"_IKEventDispatcher::GetListenerCount", SlotOf(&_IKEventDispatcher::GetListenerCount), 10},
      {"_IKEventDispatcher::GetListeners", SlotOf(&_IKEventDispatcher::GetListeners), 11},
      {"_IKEventDispatcher::HasListenerListChanged", SlotOf(&_IKEventDispatcher::HasListenerListChanged), 12},
      {"_IKEventDispatcher::AddEvent", SlotOf(&_IKEventDispatcher::AddEvent), 13},
      {"_IKEventDispatcher::RemoveAllEvents", SlotOf(&_IKEventDispatcher::RemoveAllEvents), 14},
      {"_IKEventDispatcher::GetEventCount", SlotOf(&_IKEventDispatcher::GetEventCount), 15},
      {"_IKEventDispatcher::FlushEvents", SlotOf(&_IKEventDispatcher::FlushEvents), 16},
      {"_IKEventDispatcher::get_SerializeEvents", SlotOf(&_IKEventDispatcher::get_SerializeEvents), 17},
      {"_IKEventDispatcher::put_SerializeEvents", SlotOf(&_IKEventDispatcher::put_SerializeEvents), 18},
      {"_IKInnerEventListener::SetOuterListener", SlotOf(&_IKInnerEventListener::SetOuterListener), 3},
      {"_IKInnerEventListener::get_SerializeOnEvent", SlotOf(&_IKInnerEventListener::get_SerializeOnEvent), 4},
      {"_IKInnerEventListener::put_SerializeOnEvent", SlotOf(&_IKInnerEventListener::put_SerializeOnEvent), 5},
      {"IKEventListener::Invoke", SlotOf(&IKEventListener::Invoke), 6},
      {"IKItem::ToString", SlotOf(&IKItem::ToString), 7},
      {"IKItem::SaveToXML", SlotOf(&IKItem::SaveToXML), 8},
      {"IKItem::LoadFromXML", SlotOf(&IKItem::LoadFromXML), 9},
      {"IKItem::get_TypeName", SlotOf(&IKItem::get_TypeName), 10},
      {"IKItem::Clear", SlotOf(&IKItem::Clear), 18},
      {"IKEnum::get_Count", SlotOf(&IKEnum::get_Count), 10},
      {"IKEnum::Add", SlotOf(&IKEnum::Add), 14},
      {"IKEnum::get__NewEnum", SlotOf(&IKEnum::get__NewEnum), 15},
      {"IKItem::putref_Value", SlotOf(&IKItem::putref_Value), 19},
  };
  for (const SlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.member;
}

TEST(GeneratedHeader, InterfacesAreOneTablePointerWithoutDestructor) {
  static_assert(sizeof(_IKEventDispatcher) == sizeof(void*));
  static_assert(sizeof(IKEnum) == sizeof(void*));
  static_assert(!std::has_virtual_destructor_v<_IKEventDispatcher>);
  static_assert(!std::has_virtual_destructor_v<IKItem>);
  static_assert(std::is_base_of_v<IDispatch, IKEventListener>);
  static_assert(std::is_base_of_v<IKObject, IKItem> && std::is_base_of_v<IKObject, IKEnum>);
  static_assert(std::is_abstract_v<_IKEventListenerXML>);
  SUCCEED();
}

// An enumeration whose Add records what reached it, to be called through its table by number as
// the event component does.
class RecordingEnum : public IKEnum {
 public:
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ToString(VARIANT, BSTR*) override { return Mark(7); }
  STDMETHODIMP SaveToXML(BSTR*) override { return Mark(8); }
  STDMETHODIMP LoadFromXML(BSTR) override { return Mark(9); }
  STDMETHODIMP get_Count(LONG*) override { return Mark(10); }
  STDMETHODIMP get_Item(LONG, VARIANT*) override { return Mark(11); }
  STDMETHODIMP Remove(LONG) override { return Mark(12); }
  STDMETHODIMP Clear() override { return Mark(13); }
  STDMETHODIMP Add(VARIANT varItem, VARIANT varBefore) override {
    addedValue = varItem.lVal;
    beforeType = varBefore.vt;
    return Mark(14);
  }
  STDMETHODIMP get__NewEnum(IUnknown**) override { return Mark(15); }

  int lastSlot = -1;
  LONG addedValue = 0;
  VARTYPE beforeType = VT_EMPTY;

 private:
  HRESULT Mark(int slot) {
    lastSlot = slot;
    return S_OK;
  }
};

TEST(GeneratedHeader, CallThroughSlotNumberReachesTheMember) {
  RecordingEnum object;
  IKEnum* e = &object;
  void** table = *reinterpret_cast<void***>(e);

  using AddFn = HRESULT (*)(IKEnum*, VARIANT, VARIANT);
  VARIANT item{};
  item.vt = VT_I4;
  item.lVal = 42;
  VARIANT omitted{};
  omitted.vt = VT_ERROR;
  omitted.scode = DISP_E_PARAMNOTFOUND;
  EXPECT_EQ(reinterpret_cast<AddFn>(table[14])(e, item, omitted), S_OK);
  EXPECT_EQ(object.lastSlot, 14);
  EXPECT_EQ(object.addedValue, 42);
  EXPECT_EQ(object.beforeType, VT_ERROR);

  using SaveFn = HRESULT (*)(IKEnum*, BSTR*);
  BSTR xml = nullptr;
  EXPECT_EQ(reinterpret_cast<SaveFn>(table[8])(e, &xml), S_OK);
  EXPECT_EQ(object.lastSlot, 8);
}

}  // namespace
