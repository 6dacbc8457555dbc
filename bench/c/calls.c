/* bench/c/calls.c - argv[1] calls of add(a, b): x = add(x, i) in 32-bit wrapping arithmetic.
   noipa keeps the call a real call. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((noipa)) static unsigned add(unsigned a, unsigned b) { return a + b; }

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 0;
    unsigned x = 0;
    for (int i = 1; i <= n; ++i) x = add(x, (unsigned)i);
    printf("%d\n", (int)x);
    return 0;
}
