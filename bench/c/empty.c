/* bench/c/empty.c - the empty program: the start-up cost of a C program under Wine. */
int main(void) { return 0; }
