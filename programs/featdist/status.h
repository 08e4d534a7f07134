// The exit statuses of featdist, named for what a caller sees.
#pragma once

namespace programs::single {

constexpr int STATUS_D_REPORTED = 0;  // a complete DP run: the report holds D and the path
constexpr int STATUS_NO_D = 1;        // a complete -nodp run, or any failure before a D
constexpr int STATUS_BOUND = -1;      // an accumulated distance reached MAX_G (255 in a shell)

}  // namespace programs::single
