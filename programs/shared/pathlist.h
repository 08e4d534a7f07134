// Lists of file paths, one a line, as -R and -T read them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace programs {

struct listResult {
    int error;     // 0, or the errno of the failed read
    long nulLine;  // 0, or the 1-based number of the first line that holds a NUL byte
};

// Appends every path listed in fp, read to its end, to paths: one path a line, empty lines
// skipped, a carriage return at the end of a line dropped, everything else kept as it is.
// With lines, each path's 1-based line number goes there too.
listResult readPathList(FILE* fp, std::vector<std::string>& paths,
                        std::vector<long>* lines = nullptr);

}  // namespace programs
