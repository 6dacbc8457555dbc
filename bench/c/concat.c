/* bench/c/concat.c - appends "abc" argv[1] times to a string that is copied whole into a new
   block on every append (the naive loop that KEX's concatenation is measured against). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 0;
    size_t length = 0;
    char *s = calloc(1, 1);
    for (int i = 1; i <= n && s; ++i) {
        char *t = malloc(length + 4);
        if (!t) break;
        memcpy(t, s, length);
        memcpy(t + length, "abc", 4);
        free(s);
        s = t;
        length += 3;
    }
    printf("%u\n", s ? (unsigned)strlen(s) : 0u);
    free(s);
    return 0;
}
