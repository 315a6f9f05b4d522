#pragma once
// Which sanitizer, if any, the code is built with. Under AddressSanitizer large blocks
// come from its own heap (so nothing is mapped or faulted in ahead), and under either
// sanitizer a process's resident memory counts the sanitizer's shadow, not the program's.

#if defined(__SANITIZE_ADDRESS__)
#define PICNOTE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PICNOTE_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define PICNOTE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PICNOTE_THREAD_SANITIZER 1
#endif
#endif

#ifdef PICNOTE_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#ifdef PICNOTE_THREAD_SANITIZER
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// Whether a process's peak resident memory measures what the program itself touched.
inline constexpr bool kResidentMemoryMeasurable = !kAddressSanitizer && !kThreadSanitizer;
