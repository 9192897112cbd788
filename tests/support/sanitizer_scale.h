// How much of a seeded random test a sanitizer build runs. A sanitizer checks every memory
// access, and TSan every access of every thread against the others, in an unoptimised build: a
// round costs many times what it costs in the main build. What the sanitizer looks for is a wrong
// access, which the first rounds make as well as the rest; more random data finds wrong answers,
// and the main build runs the full rounds for that. A test that takes a smaller figure here
// keeps every kind of case in what is left: every encoding, thread count, index state, and the
// sizes that cross each boundary the test is about.
#pragma once

namespace quorlix::test_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// `full` in the main build, `sanitized` in a sanitizer build.
template <typename T>
constexpr T full_or_sanitized(T full, T sanitized) {
  return kSanitized ? sanitized : full;
}

}  // namespace quorlix::test_support
