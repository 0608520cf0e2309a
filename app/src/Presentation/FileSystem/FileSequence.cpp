#include "Presentation/FileSystem/FileSequence.h"

namespace FileSequence {

std::string framePath(const std::string& pattern, std::uint64_t frame)
{
    static const std::string token = "%07d";
    std::string number = std::to_string(frame);
    if (number.size() < 7) {
        number.insert(0, 7 - number.size(), '0');
    }
    std::string result;
    result.reserve(pattern.size() + number.size());
    std::size_t from = 0;
    for (std::size_t at = pattern.find(token); at != std::string::npos; at = pattern.find(token, from)) {
        result.append(pattern, from, at - from);
        result += number;
        from = at + token.size();
    }
    result.append(pattern, from, std::string::npos);
    return result;
}

} // namespace FileSequence
