/* tests/dll_call/dll_call_fixture.c - a small library with one entry per argument and return
 * type of DllCall, in both calling conventions, whose results show exactly what arrived. */
#include <windows.h>

#include <string.h>
#include <wchar.h>

/* Callee cleans 8 bytes: declared with one long, the stack check must catch it. */
long __stdcall FixtureSum2(long a, long b) { return a + b; }
/* Caller cleans: the same list declared with one long is harmless. */
long __cdecl FixtureCdeclSum2(long a, long b) { return a + b; }
/* The whole slot as it arrived: a "word" argument must have its upper half zero. */
long __stdcall FixtureWord(unsigned long slot) { return (long)slot; }
/* A double between two longs: the order and both halves of the double must be right. */
double __stdcall FixtureScaled(long before, double x, long after) { return x * before + after; }
double __cdecl FixtureHalf(double x) { return x / 2; }
/* -1 for a null address. */
long __stdcall FixtureTextLength(const char* s) { return s ? (long)strlen(s) : -1; }
long __stdcall FixtureWideLength(const wchar_t* s) { return s ? (long)wcslen(s) : -1; }
const char* __stdcall FixtureGreeting(void) { return "hello from the fixture"; }
const wchar_t* __stdcall FixtureWideGreeting(void) { return L"wide hello"; }
/* Writes n bytes 1, 2, ..., n; returns n. */
long __stdcall FixtureFill(unsigned char* buffer, long n) {
    long i;
    for (i = 0; i < n; ++i) buffer[i] = (unsigned char)(i + 1);
    return n;
}
long __stdcall FixtureIsNull(const void* p) { return p == NULL; }
/* Sets the thread's last-error value for DllLastError. */
void __stdcall FixtureFailWith(long code) { SetLastError((DWORD)code); }
/* Fifteen arguments: a weighted sum that any swap or loss changes. */
long __stdcall FixtureFifteen(long a1, long a2, long a3, long a4, long a5, long a6, long a7,
                              long a8, long a9, long a10, long a11, long a12, long a13, long a14,
                              long a15) {
    return a1 * 1 + a2 * 2 + a3 * 3 + a4 * 4 + a5 * 5 + a6 * 6 + a7 * 7 + a8 * 8 + a9 * 9 +
           a10 * 10 + a11 * 11 + a12 * 12 + a13 * 13 + a14 * 14 + a15 * 15;
}
/* 0x12345678: a "word" return keeps 0x5678. */
long __stdcall FixtureHighBits(void) { return 0x12345678; }
void __stdcall FixtureNothing(void) {}
