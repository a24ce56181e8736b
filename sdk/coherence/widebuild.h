#pragma once

// Loops built twice, for the baseline processor and for AVX2: the loop is
// written once in a function marked KY_LOOP_BODY and inlined into two entry
// points, one of them marked KY_WIDE_BUILD. Every helper the loop calls must
// be inlined as well, or the AVX2 build would call the baseline one. The
// AVX2 target leaves fused multiply-adds out, and the coherence sources are
// compiled without contraction: both builds round every operation alike.

#define KY_LOOP_BODY inline __attribute__((always_inline))
#if defined(__x86_64__) || defined(__i386__)
#define KY_HAS_WIDE_BUILD 1
#define KY_WIDE_BUILD __attribute__((target("avx2")))
#else
#define KY_HAS_WIDE_BUILD 0
#define KY_WIDE_BUILD
#endif
