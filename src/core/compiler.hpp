// Inlining hints for the few hot steps whose cost is a call's own cost, in
// the spellings of the compilers the module is built with.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#define OLV_ALWAYS_INLINE __forceinline
#define OLV_NOINLINE __declspec(noinline)
#elif defined(__GNUC__)
#define OLV_ALWAYS_INLINE [[gnu::always_inline]] inline
#define OLV_NOINLINE [[gnu::noinline]]
#else
#define OLV_ALWAYS_INLINE inline
#define OLV_NOINLINE
#endif
