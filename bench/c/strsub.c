/* bench/c/strsub.c - argv[1] times: copy a 3-character substring of a 20-character string out
   and compare it with a literal; prints how many compared equal. Start and length are read
   from volatiles so that the work is done on every pass. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static volatile int start = 5, count = 3;

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 0;
    const char *t = "abcdefghijklmnopqrst";
    int c = 0;
    for (int i = 1; i <= n; ++i) {
        char sub[21];
        int from = start - 1, length = count;
        memcpy(sub, t + from, (size_t)length);
        sub[length] = '\0';
        if (strcmp(sub, "efg") == 0) ++c;
    }
    printf("%d\n", c);
    return 0;
}
