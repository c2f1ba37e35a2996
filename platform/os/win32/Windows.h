// <windows.h> for the Win32 half, without the macros that would rename the layer's own calls
// (DeleteFile, MoveFile) or the standard library's (min, max).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef DeleteFile
#undef MoveFile
