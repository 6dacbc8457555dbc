/* bench/c/arrays.c - fills an array of argv[1] 32-bit elements with their indexes, then sums
   it in wrapping arithmetic. The empty asm statements keep fill and sum from being folded. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 0;
    unsigned *a = malloc((size_t)(n > 0 ? n : 1) * sizeof *a);
    if (!a) return 1;
    for (int i = 0; i < n; ++i) a[i] = (unsigned)i;
    __asm__ volatile("" ::: "memory");
    unsigned s = 0;
    for (int i = 0; i < n; ++i) {
        s += a[i];
        __asm__ volatile("" : "+r"(s));
    }
    printf("%d\n", (int)s);
    free(a);
    return 0;
}
