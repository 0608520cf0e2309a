#pragma once

#include <string>
#include <string_view>

namespace DalvLib {

// The text with A-Z turned into a-z; every other byte as it is, whatever the locale.
inline std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace DalvLib
