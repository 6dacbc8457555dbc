// kexcore/os/win_types.h - the Win32 type names and box constants that the interfaces of
// kexcore/frame name. The DLL takes them from <windows.h>; the native sanitizer build, which
// has no Windows headers, gets same-sized stand-ins (types and numbers only, no functions).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdint>

struct HWND__;
struct HINSTANCE__;
struct HMENU__;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE__*;
using HMENU = HMENU__*;
using HANDLE = void*;
using HGLOBAL = void*;
using BOOL = int;
using UINT = unsigned int;
using DWORD = uint32_t;
using WORD = uint16_t;
using LONG = int32_t;
using WCHAR = char16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using FARPROC = intptr_t (*)();
#define WINAPI
#define CALLBACK
#define FALSE 0
#define TRUE 1

constexpr unsigned MAX_PATH = 260;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_SETFOREGROUND = 0x10000;
#endif
