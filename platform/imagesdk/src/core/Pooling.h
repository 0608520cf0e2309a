#pragma once

namespace UlvoImageSdk::detail {

// Whether small per-frame objects (reference counts, samples) are kept for reuse. Not under
// the address sanitizer, which should see every use after free.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolObjects = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolObjects = false;
#else
constexpr bool kPoolObjects = true;
#endif
#else
constexpr bool kPoolObjects = true;
#endif

} // namespace UlvoImageSdk::detail
