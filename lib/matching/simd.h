// The x86 vector intrinsics, for the kernels that choose their instruction set at run time.
#pragma once

#if defined(__x86_64__)
// g++ 12 warns of the undefined vector that its own intrinsics start from, in every file that
// uses them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#endif
