// The test program's module object: the class framework's objects lock it while they live, the
// dispatcher's worker while it runs, and IDispatchImpl keeps the type information it loads in it.
#include "qcompat/atl/atl.h"

class CKEventTestModule : public ATL::CAtlDllModuleT<CKEventTestModule> {};

CKEventTestModule _AtlModule;
