// An open file descriptor, closed when it goes out of scope.
#pragma once

#include <unistd.h>

namespace quorlix {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace quorlix
