/* Preloaded into kelvo-batch by the shard tests: every open of a file whose name ends with
 * $KELVO_HOLD_NAME waits until the file $KELVO_HOLD_RELEASE exists. A test holds one picture
 * this way while the others are done, so that a kill comes at the moment it is about, not at
 * a moment chosen by the relative speed of two pictures. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void hold(const char* path) {
    const char* name = getenv("KELVO_HOLD_NAME");
    const char* release = getenv("KELVO_HOLD_RELEASE");
    if (!name || !release || !path) return;
    const size_t n = strlen(name), p = strlen(path);
    if (p < n || strcmp(path + p - n, name) != 0) return;
    struct stat st;
    while (stat(release, &st) != 0) usleep(10000);
}

static mode_t mode_of(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

#define HOLD_OPEN(fn)                                                            \
    int fn(const char* path, int flags, ...) {                                   \
        static int (*real)(const char*, int, ...);                               \
        if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #fn); \
        va_list args;                                                            \
        va_start(args, flags);                                                   \
        const mode_t mode = mode_of(flags, args);                                \
        va_end(args);                                                            \
        hold(path);                                                              \
        return real(path, flags, mode);                                          \
    }
#define HOLD_OPENAT(fn)                                                               \
    int fn(int dir, const char* path, int flags, ...) {                               \
        static int (*real)(int, const char*, int, ...);                               \
        if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #fn); \
        va_list args;                                                                 \
        va_start(args, flags);                                                        \
        const mode_t mode = mode_of(flags, args);                                     \
        va_end(args);                                                                 \
        hold(path);                                                                   \
        return real(dir, path, flags, mode);                                          \
    }

HOLD_OPEN(open)
HOLD_OPEN(open64)
HOLD_OPENAT(openat)
HOLD_OPENAT(openat64)
