/*
 * The limit for encoding, without the library: reads all of standard input
 * into memory as the encoder's program does, then fills a new block of
 * SIZE bytes (argv[1], the size of the encoded text) with copies of the
 * input made by memcpy(), and exits.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The filled block goes here, so that the copies cannot be left out. */
char *volatile kept_block;

/* Reads all of standard input into a new NUL-terminated block and stores its
 * length in *LENGTH; NULL when it cannot. */
static char *read_all(size_t *length)
{
    size_t size = 1 << 16;
    size_t used = 0;
    char *text = malloc(size);
    while (text != NULL) {
        used += fread(text + used, 1, size - 1 - used, stdin);
        if (used < size - 1)
            break;
        char *bigger = realloc(text, size * 2);
        if (bigger == NULL)
            free(text);
        text = bigger;
        size *= 2;
    }
    if (text == NULL || ferror(stdin)) {
        free(text);
        return NULL;
    }
    text[used] = '\0';
    *length = used;
    return text;
}

int main(int argc, char **argv)
{
    char *end;
    unsigned long long value = argc == 2 ? strtoull(argv[1], &end, 10) : 0;
    if (argc != 2 || end == argv[1] || *end != '\0' || value > (size_t)-1 - 1) {
        fputs("usage: memcpy SIZE < INPUT\n", stderr);
        return 2;
    }
    size_t size = (size_t)value;

    size_t length;
    char *text = read_all(&length);
    if (text == NULL) {
        fputs("memcpy: cannot read standard input\n", stderr);
        return 1;
    }
    if (length == 0 && size > 0) {
        fputs("memcpy: nothing to copy\n", stderr);
        return 1;
    }
    char *block = malloc(size + 1);
    if (block == NULL) {
        fputs("memcpy: out of memory\n", stderr);
        return 1;
    }
    for (size_t filled = 0; filled < size;) {
        size_t piece = size - filled < length ? size - filled : length;
        memcpy(block + filled, text, piece);
        filled += piece;
    }
    block[size] = '\0';
    kept_block = block;
    free(text);
    return 0;
}
