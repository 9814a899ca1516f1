// The platform's base on Windows: its own basic types, result codes, wide text and literals.
#pragma once

#include <windows.h>
#include <tchar.h>
#include <wchar.h>
