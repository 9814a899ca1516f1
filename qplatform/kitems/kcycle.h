// Cycle refusal: an item or enumeration may not come to hold itself, directly or through objects
// it holds, since its XML form and its release would then never end.
#pragma once

#include "kobjectinternal.h"

// Whether target is start or is held, at any depth, by start. Each object is asked once, without
// recursion (a chain of any length is walked in constant stack), and no lock is held while one is
// asked. Objects may change meanwhile on other threads, so a cycle made by two concurrent calls
// can slip through; the XML writer detects it then.
bool KReaches(IKObjectInternal* start, IKObjectInternal* target);
