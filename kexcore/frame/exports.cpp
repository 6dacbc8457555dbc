// kexcore/frame/exports.cpp - the library's export boundary: every exported entry point.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
