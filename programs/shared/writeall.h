// Writing to a descriptor without stdio's buffer in between.
#pragma once

#include <cstddef>

namespace programs {

// Writes all n bytes of data to fd, again after short or interrupted writes. Returns false on
// an error; with SIGPIPE at its default a closed pipe ends the process here instead.
bool writeAll(int fd, const char* data, size_t n);

}  // namespace programs
