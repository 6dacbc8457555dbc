/* bench/c/desktop_keeper.c - holds the Wine prefix's desktop open while the benchmarks run:
   without a process attached to it, Wine closes the desktop between runs and every program
   that loads user32 waits about a second for a new one, which swamps the start-up times.
   Lives for argv[1] seconds at most (default 3600); the runner ends it earlier. */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char **argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 3600;
    HWND window = CreateWindowA("STATIC", "bench desktop keeper", 0, 0, 0, 0, 0, NULL, NULL,
                                GetModuleHandleA(NULL), NULL);
    Sleep((DWORD)(seconds > 0 ? seconds : 1) * 1000u);
    if (window) DestroyWindow(window);
    return 0;
}
