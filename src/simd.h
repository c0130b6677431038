/* SPDX-License-Identifier: MIT */
// Whether the scanning loops use SSE2.  Every x86-64 processor has it, so
// it needs no special compiler flag; elsewhere, or when the build asks for
// the portable loops (to test them), plain byte loops do the same work.
#ifndef NORVEL_SRC_SIMD_H
#define NORVEL_SRC_SIMD_H

#if defined(__SSE2__) && !defined(NORVEL_PORTABLE_LOOPS)
#define NORVEL_USE_SSE2 1
#include <emmintrin.h>
#else
#define NORVEL_USE_SSE2 0
#endif

#endif
