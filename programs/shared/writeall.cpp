// Writing whole buffers with write(2).
#include "writeall.h"

#include <unistd.h>

#include <cerrno>

namespace programs {

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, since retrying it could loop forever with bytes
        // left.
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace programs
