// The one-line text form of ToString, for logs and debuggers, not for reading back:
//   Order{Id=42, Customer="Ann", Lines=[2 entries], Shipped=2024-05-17 13:45:00}   an item
//   [Order{3 values}, 42, "text"]                                                an enumeration
// A nested object shows only its kind, type name and size, so the line stays short and never
// recurses. Texts longer than 40 units are cut with "...", control characters are shown as
// \r, \n, \t or \xHH, and after 16 values the rest is counted ("... (5 more)").
#pragma once

#include "kcontent.h"
#include "qlib/qutilitylib/qwstring.h"

// Asks each nested object for its summary: hold no lock.
CQWString KTextForm(const SKSnapshot& snapshot);
