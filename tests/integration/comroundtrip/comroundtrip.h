// What the round-trip server's clients know of it besides its contract: its ProgIDs and where its
// failure is raised, as the error entries name it.
#pragma once

#include "comroundtrip_idl.h"

#define ROUNDTRIP_PROGID _T("QLibTest.RoundTrip.1")
#define ROUNDTRIP_VERSIONLESS_PROGID _T("QLibTest.RoundTrip")
#define ROUNDTRIP_SOURCEFILE _T("tests\\integration\\comroundtrip\\comroundtrip_module")
#define ROUNDTRIP_FAIL_METHOD _T("CRoundTrip::Fail")
// The named value Fail adds to its entry: the length of the reason it was given.
#define ROUNDTRIP_LENGTH_VALUE _T("Length")
