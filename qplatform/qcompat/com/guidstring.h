// GUIDs as text in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", and new GUIDs.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

// The count of characters written with the NUL (39), 0 when cchMax is too small.
STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The text in a CoTaskMem string that the caller frees with CoTaskMemFree.
STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
STDAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// The braced form, or a ProgID looked up as CLSIDFromProgID does (CO_E_CLASSSTRING when neither).
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// A random (version 4) GUID.
STDAPI CoCreateGuid(GUID* pguid);
