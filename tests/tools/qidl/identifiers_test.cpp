// The identifiers and member ids generated from the definition files have the contract's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevent.h"
#include "kitems.h"

namespace {

std::string Text(REFGUID g) {
  OLECHAR buffer[40];
  StringFromGUID2(g, buffer, 40);
  return std::string(buffer, buffer + 38);  // the text is ASCII
}

struct IdCase {
  const char* name;
  const GUID& actual;
  const char* expected;
};

TEST(GeneratedIdentifiers, HaveTheContractsValues) {
  const std::vector<IdCase> cases = {
      {"LIBID_KEventLib", LIBID_KEventLib, "{123759F7-0240-4E84-95B3-388CC587AB38}"},
      {"DIID_IKEventListener", DIID_IKEventListener, "{2AFE407D-459D-4668-AA10-D2A567941E34}"},
      {"IID_IKEventControl", IID_IKEventControl, "{E3ECD7F6-8287-4131-84F9-B1D212004A78}"},
      {"IID__IKEventDispatcher", IID__IKEventDispatcher, "{8DB0A335-BB6B-46EB-894A-672237B4F848}"},
      {"IID__IKInnerEventListener", IID__IKInnerEventListener, "{7887DE81-0D8D-4DF3-A773-8090533E69CB}"},
      {"IID__IKEventListenerXML", IID__IKEventListenerXML, "{152F77AB-ED38-4F6D-A722-0FD3F9184EF9}"},
      {"CLSID__KEventDispatcher", CLSID__KEventDispatcher, "{11525A84-ED3D-4611-818B-3DACBC303A16}"},
      {"CLSID__KInnerEventListener", CLSID__KInnerEventListener, "{11531E22-E1A6-434A-BA50-CB29AE6E4235}"},
      {"LIBID_KItemsLib", LIBID_KItemsLib, "{2A60001F-549D-4F91-8CB4-3560D4D67BFC}"},
      {"CLSID_KItem", CLSID_KItem, "{2AB4ED31-C71B-420F-8DB9-535D9928C863}"},
      {"CLSID_KEnum", CLSID_KEnum, "{2AA8143F-44C8-4364-9CDE-6ED65201C95A}"},
      {"IID_IKItem", IID_IKItem, "{A039DC08-4058-41FA-A6AA-8D70AB5ADF16}"},
      {"IID_IKObject", IID_IKObject, "{4B274C7B-ADB5-49F5-B2B7-659F86EE8A9E}"},
      {"IID_IKEnum", IID_IKEnum, "{34EB9D8D-F27A-4794-B281-C3B306A40887}"},
  };
  for (const IdCase& c : cases) EXPECT_EQ(Text(c.actual), c.expected) << c.name;
}

// As on the platform, __uuidof's GUID is its own constant, equal to the identifier.
TEST(GeneratedIdentifiers, UuidofFindsThemForInterfacesAndClasses) {
  EXPECT_EQ(__uuidof(_IKEventDispatcher), IID__IKEventDispatcher);
  EXPECT_EQ(__uuidof(IKEventListener), DIID_IKEventListener);
  EXPECT_EQ(__uuidof(_KInnerEventListener), CLSID__KInnerEventListener);
  IKEnum* e = nullptr;
  EXPECT_EQ(__uuidof(e), IID_IKEnum);
  EXPECT_EQ(__uuidof(KItem), CLSID_KItem);
}

struct DispidCase {
  const char* name;
  DISPID actual;
  DISPID expected;
};

TEST(GeneratedDispids, HaveTheContractsValues) {
  const std::vector<DispidCase> cases = {
      {"IKEventListener.OnEvent", DISPID_IKEventListener_OnEvent, 1},
      {"IKEventControl.FlushEvents", DISPID_IKEventControl_FlushEvents, 1},
      {"AddListener", DISPID__IKEventDispatcher_AddListener, 1},
      {"RemoveListener", DISPID__IKEventDispatcher_RemoveListener, 2},
      {"RemoveAllListeners", DISPID__IKEventDispatcher_RemoveAllListeners, 3},
      {"GetListenerCount", DISPID__IKEventDispatcher_GetListenerCount, 4},
      {"GetListeners", DISPID__IKEventDispatcher_GetListeners, 5},
      {"HasListenerListChanged", DISPID__IKEventDispatcher_HasListenerListChanged, 6},
      {"AddEvent", DISPID__IKEventDispatcher_AddEvent, 7},
      {"RemoveAllEvents", DISPID__IKEventDispatcher_RemoveAllEvents, 8},
      {"GetEventCount", DISPID__IKEventDispatcher_GetEventCount, 9},
      {"FlushEvents", DISPID__IKEventDispatcher_FlushEvents, 10},
      {"SerializeEvents", DISPID__IKEventDispatcher_SerializeEvents, 11},
      {"SetOuterListener (automatic)", DISPID__IKInnerEventListener_SetOuterListener, 0x60010000},
      {"SerializeOnEvent (automatic, shared)", DISPID__IKInnerEventListener_SerializeOnEvent, 0x60010001},
      {"IKEnum.Add", DISPID_IKEnum_Add, 13},
      {"IKItem.Value (default member)", DISPID_IKItem_Value, DISPID_VALUE},
  };
  for (const DispidCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

}  // namespace
