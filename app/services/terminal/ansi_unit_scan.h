#pragma once
// Finding the next ESC or "\n" in UTF-16 text: the parser spends most of its time
// here on plain rows. The plain loops are the reference; with SSE2 eight units are
// compared at a time, and a test holds both to the same answers.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wendrake::ansi_parser_impl {

// The first unit in [p, end) equal to `a` or `b`, or `end`.
inline const char16_t* findEitherUnitPlain(const char16_t* p, const char16_t* end, char16_t a, char16_t b) {
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

inline const char16_t* findEitherUnit(const char16_t* p, const char16_t* end, char16_t a, char16_t b) {
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi16(static_cast<short>(a));
  const __m128i second = _mm_set1_epi16(static_cast<short>(b));
  for (; end - p >= 8; p += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask =
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, first), _mm_cmpeq_epi16(v, second))));
    if (mask) return p + (__builtin_ctz(mask) >> 1);
  }
#endif
  return findEitherUnitPlain(p, end, a, b);
}

inline const char16_t* findUnit(const char16_t* p, const char16_t* end, char16_t unit) {
  return findEitherUnit(p, end, unit, unit);
}

}  // namespace wendrake::ansi_parser_impl
