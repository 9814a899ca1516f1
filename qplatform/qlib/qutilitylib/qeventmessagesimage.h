// The bytes of QEventMessages.dll, the message file of the event log sink: a resource-only 32-bit
// DLL whose one message (ID 1) is the bare insertion string "%1\r\n". The definition is generated
// at build time by tools/msgfilegen, always the same 1536 bytes.
#pragma once

#include "qcompat/base/base.h"

extern const BYTE g_QEventMessagesImage[];
extern const DWORD g_QEventMessagesImageSize;
