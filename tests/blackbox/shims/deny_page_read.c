/* Preloaded into the harness and inherited by WebKit's helper processes: in those processes,
   opening an export page ("quorlix-export-*.html") fails with EACCES, as when the web view
   cannot read the page. The harness itself writes the page as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>

extern char* program_invocation_short_name;

/* Denies only in processes whose short name begins with "WebKit", and matches the last path
   component only. "/tmp/quorlix-export-1.html" is denied; "quorlix-export-1.htm" is not. The n > 5
   test keeps the suffix comparison inside the name. */
static int denied(const char* path) {
  if (!path || strncmp(program_invocation_short_name, "WebKit", 6) != 0) return 0;
  const char* name = strrchr(path, '/');
  name = name ? name + 1 : path;
  size_t n = strlen(name);
  return strncmp(name, "quorlix-export-", 15) == 0 && n > 5 && strcmp(name + n - 5, ".html") == 0;
}

/* The mode argument is read only when O_CREAT or O_TMPFILE is set, because only then does the
   caller pass a third argument. */
static mode_t mode_of(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0; }

/* A denied path fails before the real function is reached. Any other path goes to the next
   definition, found through RTLD_NEXT on each call, with the flags and mode unchanged. */
#define OPEN_SHIM(name)                                           \
  int name(const char* path, int flags, ...) {                    \
    va_list args;                                                 \
    va_start(args, flags);                                        \
    mode_t mode = mode_of(flags, args);                           \
    va_end(args);                                                 \
    if (denied(path)) {                                           \
      errno = EACCES;                                             \
      return -1;                                                  \
    }                                                             \
    int (*next)(const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return next(path, flags, mode);                               \
  }

#define OPENAT_SHIM(name)                                              \
  int name(int dir, const char* path, int flags, ...) {                \
    va_list args;                                                      \
    va_start(args, flags);                                             \
    mode_t mode = mode_of(flags, args);                                \
    va_end(args);                                                      \
    if (denied(path)) {                                                \
      errno = EACCES;                                                  \
      return -1;                                                       \
    }                                                                  \
    int (*next)(int, const char*, int, ...) = dlsym(RTLD_NEXT, #name); \
    return next(dir, path, flags, mode);                               \
  }

/* Both the plain and the 64 names are covered, since a caller may be bound to either. */
OPEN_SHIM(open)
OPEN_SHIM(open64)
OPENAT_SHIM(openat)
OPENAT_SHIM(openat64)

int __open_2(const char* path, int flags) { return open(path, flags); }
/* The fortified entry points forward to the shims above, so checked opens are denied as well; none
   of them takes a mode. */
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dir, const char* path, int flags) { return openat(dir, path, flags); }
int __openat64_2(int dir, const char* path, int flags) { return openat64(dir, path, flags); }
