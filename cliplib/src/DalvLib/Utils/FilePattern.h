#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace DalvLib::IoUtils {

// A parsed file pattern: literal text around at most one integer conversion "%[0][width]d".
// Only "%%" and that conversion are understood; anything else is refused with INVALID_ARGUMENT.
struct FilePattern {
    std::string prefix; // literal text before the conversion, "%%" already turned into '%'
    std::string suffix; // literal text after the conversion (or empty without one)
    bool hasConversion = false;
    bool zeroPad = false;
    unsigned width = 0;
    bool hasOffset = false;
    std::int32_t offset = 0; // only after a conversion of the form "%0<digits>d"

    // Parses text; INVALID_ARGUMENT for an unsupported conversion, a second one, or a bad offset.
    static FilePattern parse(std::string_view text);

    // prefix + number printed as the conversion + suffix (number as a signed 32-bit value).
    std::string format(std::int32_t number) const;

    // Reads name like scanf with this pattern as format: literal text must match (white space matches
    // any run of white space), the conversion reads an optional sign and digits, at most width
    // characters (no limit for width 0). The number read, or nothing when no conversion was made.
    std::optional<std::uint32_t> match(std::string_view name) const;
};

} // namespace DalvLib::IoUtils
