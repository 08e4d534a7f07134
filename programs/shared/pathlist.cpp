// Reading a list of paths.
#include "pathlist.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace programs {

listResult readPathList(FILE* fp, std::vector<std::string>& paths, std::vector<long>* lines) {
    listResult r{0, 0};
    char* line = nullptr;
    size_t room = 0;
    long number = 0;
    ssize_t n;
    errno = 0;
    while ((n = getline(&line, &room, fp)) >= 0) {
        ++number;
        size_t len = static_cast<size_t>(n);
        if (len > 0 && line[len - 1] == '\n') --len;
        if (len > 0 && line[len - 1] == '\r') --len;
        if (len == 0) continue;
        // A path cannot hold a NUL byte: opening it would name another file.
        if (std::memchr(line, '\0', len) != nullptr) {
            r.nulLine = number;
            break;
        }
        paths.emplace_back(line, len);
        if (lines != nullptr) lines->push_back(number);
    }
    // getline also stops without memory, and then the stream is neither at its end nor in error.
    if (r.nulLine == 0 && (std::ferror(fp) || !std::feof(fp))) r.error = (errno != 0) ? errno : EIO;
    std::free(line);
    return r;
}

}  // namespace programs
