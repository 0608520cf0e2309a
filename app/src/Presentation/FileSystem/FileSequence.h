#pragma once

#include <cstdint>
#include <string>

// Frame-file sequences: one file per frame, opened as one clip under a "%07d" pattern.
namespace FileSequence {

// The pattern with every "%07d" replaced by frame, in decimal with at least seven digits.
std::string framePath(const std::string& pattern, std::uint64_t frame);

} // namespace FileSequence
