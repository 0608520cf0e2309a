#include "DalvLib/Base64.h"

#include "DalvLib/ErrorValue.h"

#include <ulvomxf/base64.h>

namespace DalvLib {

std::string base64Encode(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {};
    if (data == nullptr)
        DALV_THROW(INVALID_ARGUMENT, "Base64: null input with " << size << " bytes");
    if (size > (SIZE_MAX / 4 - 1) * 3)
        DALV_THROW(INVALID_ARGUMENT, "Base64: input of " << size << " bytes is too large");
    std::string text((size + 2) / 3 * 4, '\0');
    std::size_t written = text.size();
    if (ulvomxf_encode_base64(data, size, text.data(), &written) != 0)
        DALV_THROW(UNKNOWN_ERROR, "Base64: encoding failed");
    text.resize(written);
    return text;
}

std::vector<std::uint8_t> base64Decode(const std::string& text)
{
    if (text.empty())
        return {};
    if (text.size() % 4 != 0)
        DALV_THROW(INVALID_FORMAT, "Base64: Input data size is not a multiple of 4.");
    std::vector<std::uint8_t> bytes(text.size() / 4 + text.size() / 2);
    std::size_t written = bytes.size();
    if (ulvomxf_decode_base64(text.data(), text.size(), bytes.data(), &written) != 0)
        DALV_THROW(UNKNOWN_ERROR, "Base64: decoding failed");
    bytes.resize(written);
    return bytes;
}

} // namespace DalvLib
