// The module's resource numbers (the build embeds the scripts, the type library and the string
// table under them).
#pragma once

#define IDS_PROJNAME 100             // string table: "KEvent"
#define IDR_KEVENT 101               // REGISTRY: kevent.rgs, the AppID
#define IDR_KEVENTDISPATCHER 103     // REGISTRY: _keventdispatcher.rgs
#define IDR_KINNEREVENTLISTENER 104  // REGISTRY: _kinnereventlistener.rgs
// TYPELIB 1: KEventLib, the type library generated from kevent.idl
