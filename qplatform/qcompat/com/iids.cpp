// The platform's identifiers of the interfaces qcompat declares, defined once and exported.
#include "qcompat/com/dispatch.h"
#include "qcompat/com/enumvariant.h"
#include "qcompat/com/errorinfo.h"
#include "qcompat/com/runnable.h"
#include "qcompat/com/unknown.h"

// The OLE base IID {xxxxxxxx-0000-0000-C000-000000000046} shared by the system's own interfaces.
#define QCOMPAT_OLE_IID(n) {n, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}

QCOMPAT_API const IID IID_IUnknown = QCOMPAT_OLE_IID(0x00000000);
QCOMPAT_API const IID IID_IClassFactory = QCOMPAT_OLE_IID(0x00000001);
QCOMPAT_API const IID IID_IRunnableObject = QCOMPAT_OLE_IID(0x00000126);
QCOMPAT_API const IID IID_IGlobalInterfaceTable = QCOMPAT_OLE_IID(0x00000146);
QCOMPAT_API const IID IID_IDispatch = QCOMPAT_OLE_IID(0x00020400);
QCOMPAT_API const IID IID_ITypeInfo = QCOMPAT_OLE_IID(0x00020401);
QCOMPAT_API const IID IID_ITypeLib = QCOMPAT_OLE_IID(0x00020402);
QCOMPAT_API const IID IID_IEnumVARIANT = QCOMPAT_OLE_IID(0x00020404);
QCOMPAT_API const IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
QCOMPAT_API const IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
QCOMPAT_API const IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
