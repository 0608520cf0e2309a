#pragma once

#include <cstdint>

namespace UlvoImageSdk::detail {

// A pass that writes a whole picture of at least this many bytes stores its rows past the caches:
// the pass after it would not find them there anyway (the last-level caches we run on hold 32 MB
// or less), and stores that bypass the caches need no read of the lines they fill.
constexpr std::uint64_t kStreamedPictureBytes = std::uint64_t(48) << 20;

} // namespace UlvoImageSdk::detail
