// The one place where a featdist run ends.
#pragma once

namespace programs::single {

// Flushes stdout and ends the process. A report that could not be written is reported and
// never ends with STATUS_D_REPORTED.
[[noreturn]] void endRun(int status);

}  // namespace programs::single
