/* bench/c/loop.c - the C limit of the counter loop: x = x + i for i = 1 to argv[1], in 32-bit
   wrapping arithmetic as KEX counts. The empty asm keeps the compiler from folding the loop. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 0;
    unsigned x = 0;
    for (int i = 1; i <= n; ++i) {
        x += (unsigned)i;
        __asm__ volatile("" : "+r"(x));
    }
    printf("%d\n", (int)x);
    return 0;
}
