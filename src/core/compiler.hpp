// Inlining hints for the few hot steps whose cost is a call's own cost, in
// the spellings of the compilers the module is built with.
#pragma once

// OLV_INLINE_LAMBDA goes after a lambda's parameter list.
#if defined(_MSC_VER) && !defined(__clang__)
#define OLV_ALWAYS_INLINE __forceinline
#define OLV_NOINLINE __declspec(noinline)
#define OLV_INLINE_LAMBDA
#elif defined(__GNUC__)
#define OLV_ALWAYS_INLINE [[gnu::always_inline]] inline
#define OLV_NOINLINE [[gnu::noinline]]
#define OLV_INLINE_LAMBDA __attribute__((always_inline))
#else
#define OLV_ALWAYS_INLINE inline
#define OLV_INLINE_LAMBDA
#define OLV_NOINLINE
#endif
