#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DalvLib {

// RFC 4648 base64 (standard alphabet, "=" padding, no line breaks); "" for no bytes. Any thread.
std::string base64Encode(const std::uint8_t* data, std::size_t size);

// Characters outside the alphabet ("=" and line breaks too) are skipped. INVALID_FORMAT
// "Base64: Input data size is not a multiple of 4." when the length is not a multiple of 4.
std::vector<std::uint8_t> base64Decode(const std::string& text);

} // namespace DalvLib
