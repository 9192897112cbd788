/* A ring buffer of bytes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RING_MIN 16

typedef struct {
    unsigned char *data;
    size_t head, tail, size;
} Ring;

static int ring_init(Ring *r, size_t size) {
    /* Sizes below RING_MIN are raised to it. */
    if (size < RING_MIN) size = RING_MIN;
    r->data = malloc(size);
    /* Returns -1 when allocation fails. */
    if (!r->data) return -1;
    r->head = r->tail = 0;
    r->size = size;
    return 0;
}

/* Writes up to n bytes; returns how many fit. */
size_t ring_write(Ring *r, const void *src, size_t n) {
    const unsigned char *p = src;
    size_t written = 0;
    /* The ring counts as full when advancing head would meet tail, so it holds at most size - 1
       bytes: 63 for the 64 requested in main. */
    while (written < n && (r->head + 1) % r->size != r->tail) {
        r->data[r->head] = p[written++];
        r->head = (r->head + 1) % r->size;
    }
    return written;
}

int main(int argc, char **argv) {
    Ring r;
    if (ring_init(&r, 64) != 0) {
        fprintf(stderr, "out of memory\n");
        return EXIT_FAILURE;
    }
    const char *msg = argc > 1 ? argv[1] : "hello, ring";
    /* "hello, ring" is 11 bytes and fits whole. */
    size_t n = ring_write(&r, msg, strlen(msg));
    printf("wrote %zu of %zu bytes ('%c' first)\n", n, strlen(msg), msg[0]);
    free(r.data);
    return 0;
}
