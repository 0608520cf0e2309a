/*
 * Reads and writes 3D lookup tables in the cube text format. The parser goes line by line: a line
 * whose first token is a number is a table row, and other lines must be known keywords, which have
 * to come before the rows. LUT_3D_SIZE fixes the row count and sizes the data, and the rows then
 * fill it in file order. Results collect in a local table that reaches the caller only when the
 * whole text is valid.
 */
#include "lookio/CubeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace UlvoImageSdk::Look::detail {

namespace {

// Counting '\r' as blank lets files with CRLF line ends parse like the others, since lines are
// split at '\n' alone.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits at blanks; at most max tokens are kept, count says how many there were.
std::size_t tokens(std::string_view s, std::string_view* out, std::size_t max)
{
    // Counting goes on past max so that callers can refuse lines with too many tokens. Entries of
    // out beyond the count are not written.
    std::size_t count = 0;
    while (true) {
        while (!s.empty() && isBlank(s.front())) {
            s.remove_prefix(1);
        }
        if (s.empty()) {
            return count;
        }
        std::size_t end = 0;
        while (end < s.size() && !isBlank(s[end])) {
            ++end;
        }
        if (count < max) {
            out[count] = s.substr(0, end);
        }
        ++count;
        s.remove_prefix(end);
    }
}

// The whole token as a number.
std::optional<double> number(std::string_view token)
{
    // from_chars() does not take a leading plus sign, so it is removed first.
    if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    // Comparing end with the token's end refuses trailing text, as in "1.5x". Words such as "inf"
    // and "nan" do pass as numbers, so callers have to deal with them.
    if (ec != std::errc() || end != token.data() + token.size() || token.empty()) {
        return std::nullopt;
    }
    return v;
}

Result refuse(std::size_t line, const std::string& what)
{
    return Result(ErrorCode::InvalidFormat, "line " + std::to_string(line) + ": " + what);
}

} // namespace

Result parseCubeText(const char* text, std::size_t size, CubeTable& out)
{
    if (size > kCubeMaxTextBytes) {
        return Result(ErrorCode::InvalidFormat, "cube file of " + std::to_string(size) +
                                                    " bytes is larger than the 256 MiB a cube may have");
    }
    if (size > 0 && !text) {
        return Result(ErrorCode::InvalidArgument, "cube text is null");
    }
    CubeTable table;
    // Null text gets this far only with size 0 and is read as empty, which ends in the missing
    // LUT_3D_SIZE error.
    const std::string_view all(text ? text : "", size);
    std::uint64_t expectedRows = 0;
    std::uint64_t rows = 0;
    std::size_t line = 0;
    bool domainMinSeen = false;
    bool domainMaxSeen = false;
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string_view::npos) {
            end = all.size();
        }
        const std::string_view raw = all.substr(at, end - at);
        // Without a final newline this goes one past the size, which still ends the loop.
        at = end + 1;
        ++line;
        const std::string_view s = trim(raw);
        if (s.empty() || s.front() == '#') {
            continue;
        }
        // Comment lines were skipped above, so a zero byte is refused only in lines that carry
        // content.
        if (s.find('\0') != std::string_view::npos) {
            return refuse(line, "holds a zero byte");
        }
        std::string_view t[4];
        const std::size_t count = tokens(s, t, 4);
        if (const std::optional<double> first = number(t[0])) {
            if (expectedRows == 0) {
                return refuse(line, "table row before LUT_3D_SIZE");
            }
            // Checked before the row is stored, because the writes below index data directly and
            // it holds exactly expectedRows rows.
            if (rows == expectedRows) {
                return refuse(line, "more than the " + std::to_string(expectedRows) + " rows of LUT_3D_SIZE " +
                                        std::to_string(table.meshPoints));
            }
            if (count != 3) {
                return refuse(line, "a table row must hold three numbers, not " + std::to_string(count));
            }
            const std::optional<double> v[3] = {first, number(t[1]), number(t[2])};
            for (int c = 0; c < 3; ++c) {
                if (!v[c]) {
                    return refuse(line, "'" + std::string(t[c]) + "' is not a number");
                }
                if (!std::isfinite(*v[c])) {
                    return refuse(line, "value '" + std::string(t[c]) + "' is not finite");
                }
                // Finite values outside 0..1 are pulled to the nearer end rather than refused; 1.2
                // is stored like 1.0.
                const double clamped = std::clamp(*v[c], 0.0, 1.0);
                table.data[rows * 3 + c] = static_cast<std::uint16_t>(std::lround(clamped * kCubeScalingFactor));
            }
            ++rows;
            continue;
        }
        // Keywords end where the rows begin, so the size cannot change once data is being filled.
        if (rows > 0) {
            return refuse(line, "'" + std::string(t[0]) + "' after the table rows");
        }
        const std::string_view key = t[0];
        if (key == "TITLE") {
            if (table.title) {
                return refuse(line, "a second TITLE");
            }
            // Taken from the line rather than from the tokens, so blanks inside the title survive.
            // The length check refuses a single quote mark, which would otherwise count as both
            // the opening and the closing one.
            std::string_view rest = trim(s.substr(key.size()));
            if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
                return refuse(line, "TITLE must be followed by a quoted text");
            }
            table.title = std::string(rest.substr(1, rest.size() - 2));
        } else if (key == "LUT_3D_SIZE") {
            if (expectedRows != 0) {
                return refuse(line, "a second LUT_3D_SIZE");
            }
            const std::optional<double> n = count == 2 ? number(t[1]) : std::nullopt;
            // NaN differs from its own floor and infinity exceeds the maximum, so both are refused
            // before the cast to an integer.
            if (!n || *n != std::floor(*n) || *n < kCubeMinMeshPoints || *n > kCubeMaxMeshPoints) {
                return refuse(line, "LUT_3D_SIZE must be a whole number in " + std::to_string(kCubeMinMeshPoints) +
                                        ".." + std::to_string(kCubeMaxMeshPoints));
            }
            table.meshPoints = static_cast<std::uint32_t>(*n);
            // A size of 17 gives 17 * 17 * 17 = 4913 rows and 14739 values. The product is formed
            // in 64 bits.
            expectedRows = std::uint64_t(table.meshPoints) * table.meshPoints * table.meshPoints;
            table.data.assign(expectedRows * 3, 0);
        } else if (key == "LUT_1D_SIZE") {
            return refuse(line, "1D LUTs are not supported");
        } else if (key == "DOMAIN_MIN" || key == "DOMAIN_MAX") {
            // The domain lines are optional, but when present they must state the 0..1 range that
            // the row clamp assumes.
            const double want = key == "DOMAIN_MIN" ? 0.0 : 1.0;
            bool& seen = key == "DOMAIN_MIN" ? domainMinSeen : domainMaxSeen;
            if (seen) {
                return refuse(line, "a second " + std::string(key));
            }
            seen = true;
            bool ok = count == 4;
            for (std::size_t c = 1; ok && c < 4; ++c) {
                const std::optional<double> v = number(t[c]);
                ok = v && *v == want;
            }
            if (!ok) {
                return refuse(line, std::string(key) + " must be " + (want == 0 ? "0 0 0" : "1 1 1") +
                                        " (other domains are not supported)");
            }
        } else {
            // Only the first 64 characters are quoted, so a very long token does not swell the
            // message.
            return refuse(line, "unknown keyword '" + std::string(key.substr(0, 64)) + "'");
        }
    }
    if (expectedRows == 0) {
        return Result(ErrorCode::InvalidFormat, "the cube has no LUT_3D_SIZE");
    }
    // Surplus rows were refused in the loop, so a mismatch here means too few. The line number is
    // that of the last line read.
    if (rows != expectedRows) {
        return refuse(line, "the table ends after " + std::to_string(rows) + " rows, LUT_3D_SIZE " +
                                std::to_string(table.meshPoints) + " needs " + std::to_string(expectedRows));
    }
    out = std::move(table);
    return Result::success();
}

// The header takes its size from meshPoints while the rows follow data, so data must hold three
// values for each of the meshPoints cubed nodes, or parseCubeText() will refuse the result.
std::string writeCubeText(const CubeTable& table, const std::string& comment)
{
    std::string text;
    const std::size_t n = table.meshPoints;
    // A row of values up to 1 takes 27 bytes: three numbers of 8 characters, two spaces and a
    // newline. The rest is room for the header.
    text.reserve(n * n * n * 27 + 256);
    // A line break inside the comment or title would start a new line that the parser reads as a
    // keyword or row, so control characters become spaces. Double quotes in a title become single
    // ones to keep the outer pair unambiguous.
    auto clean = [](const std::string& s, char quote) {
        std::string t = s;
        for (char& c : t) {
            if (quote != '\0' && c == quote) {
                c = '\'';
            } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                c = ' ';
            }
        }
        return t;
    };
    if (!comment.empty()) {
        text += "# " + clean(comment, '\0') + "\n";
    }
    if (table.title) {
        text += "TITLE \"" + clean(*table.title, '"') + "\"\n";
    }
    text += "LUT_3D_SIZE " + std::to_string(n) + "\n";
    text += "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
    // Uses the table's own factor, so stored integers return to the 0..1 range they were scaled
    // from.
    const double scale = 1.0 / table.scalingFactor;
    char row[96];
    // Written as i + 2 < size so that an empty table gives no rows and an incomplete last triple
    // is not read past its end.
    for (std::size_t i = 0; i + 2 < table.data.size(); i += 3) {
        const int len = std::snprintf(row, sizeof row, "%.6f %.6f %.6f\n", table.data[i] * scale,
                                      table.data[i + 1] * scale, table.data[i + 2] * scale);
        text.append(row, static_cast<std::size_t>(len));
    }
    return text;
}

} // namespace UlvoImageSdk::Look::detail
