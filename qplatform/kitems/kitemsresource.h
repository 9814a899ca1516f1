// The module's resource numbers (the build embeds the scripts and the type library under them).
#pragma once

#define IDR_KITEM 101  // REGISTRY: kitem.rgs
#define IDR_KENUM 102  // REGISTRY: kenum.rgs
// TYPELIB 1: KItems.tlb, the type library generated from kitems.idl
