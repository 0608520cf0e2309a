#include "Presentation/FileSystem/FileSequence.h"

#include <regex>

namespace FileSequence {

namespace {

// Paths longer than this are no frame files: the regular-expression engine recurses per character.
constexpr std::size_t kMaxPatternPath = 4096;
// A frame number fits a signed 32-bit integer.
constexpr std::size_t kMaxFrameDigits = 9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool endsWith(const std::string& s, const char* tail, std::size_t length)
{
    return s.size() >= length && s.compare(s.size() - length, length, tail) == 0;
}

std::int32_t toNumber(const std::string& s, std::size_t from, std::size_t to)
{
    std::int32_t value = 0;
    for (std::size_t i = from; i < to; ++i)
        value = value * 10 + (s[i] - '0');
    return value;
}

std::string padded(std::int32_t number, std::int32_t digits)
{
    std::string text = std::to_string(number);
    if (text.size() < static_cast<std::size_t>(digits))
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

std::string rangeName(const std::string& firstFileName, const FrameRef& at, std::int32_t low, std::int32_t high)
{
    const auto offset = static_cast<std::size_t>(at.offset);
    const auto digits = static_cast<std::size_t>(at.digits);
    if (offset + digits > firstFileName.size())
        return firstFileName;
    std::string name = firstFileName.substr(0, offset);
    name += '[' + padded(low, at.digits) + '-' + padded(high, at.digits) + ']';
    name.append(firstFileName, offset + digits, std::string::npos);
    return name;
}

// One entry per digit position met in the group's frames (one clip per folder gives one entry).
void appendGroupEntries(const std::string& folder, const SequenceGroup& group, std::vector<SequenceEntry>& out)
{
    if (group.frames.empty()) {
        out.push_back({folder, group.firstFileName, false});
        return;
    }
    auto segment = group.frames.begin();
    int runs = 1;
    std::int32_t high = segment->number;
    auto flush = [&] { out.push_back({folder, rangeName(group.firstFileName, *segment, segment->number, high), runs > 1}); };
    for (auto frame = std::next(segment); frame != group.frames.end(); ++frame) {
        if (frame->offset != segment->offset || frame->digits != segment->digits) {
            flush();
            segment = frame;
            runs = 1;
        } else if (frame->number != high + 1) {
            ++runs;
        }
        high = frame->number;
    }
    flush();
}

} // namespace

bool isFrameFile(const std::string& nameOrPath)
{
    // The whole string matches ".*(\d{7})\.(qrv|qrx)".
    constexpr std::size_t kTail = 4 + 7;
    if (!endsWith(nameOrPath, ".qrv", 4) && !endsWith(nameOrPath, ".qrx", 4))
        return false;
    if (nameOrPath.size() < kTail)
        return false;
    for (std::size_t i = nameOrPath.size() - kTail; i < nameOrPath.size() - 4; ++i) {
        if (!isDigit(nameOrPath[i]))
            return false;
    }
    return true;
}

std::string toFramePattern(const std::string& path)
{
    static const std::regex frameNumber(R"((.*\.\D*)(\d+)(\.(?:qrv|qrx)))", std::regex::ECMAScript);
    if (path.size() > kMaxPatternPath)
        return path;
    return std::regex_replace(path, frameNumber, "$1%07d$3");
}

std::string framePath(const std::string& pattern, std::uint64_t frame)
{
    static const std::string token = "%07d";
    std::string number = std::to_string(frame);
    if (number.size() < 7)
        number.insert(0, 7 - number.size(), '0');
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

bool matchFrameNames(const std::string& first, const std::string& other, FrameRef& firstRef, FrameRef& otherRef)
{
    const std::size_t common = std::min(first.size(), other.size());
    std::size_t diff = 0;
    while (diff < common && first[diff] == other[diff])
        ++diff;
    if (diff == common)
        return first.size() == other.size();

    // The bytes before diff are equal, so the run starts at the same place in both names.
    std::size_t start = diff;
    while (start > 0 && isDigit(first[start - 1]))
        --start;
    std::size_t endFirst = start;
    while (endFirst < first.size() && isDigit(first[endFirst]))
        ++endFirst;
    std::size_t endOther = start;
    while (endOther < other.size() && isDigit(other[endOther]))
        ++endOther;

    if (first.size() - endFirst != other.size() - endOther
        || first.compare(endFirst, std::string::npos, other, endOther, std::string::npos) != 0)
        return false;
    if (endFirst == first.size())
        return false;
    if (endFirst - start > kMaxFrameDigits || endOther - start > kMaxFrameDigits || start > kMaxPatternPath)
        return false;

    firstRef = {static_cast<std::int32_t>(start), toNumber(first, start, endFirst),
                static_cast<std::int32_t>(endFirst - start)};
    otherRef = {static_cast<std::int32_t>(start), toNumber(other, start, endOther),
                static_cast<std::int32_t>(endOther - start)};
    return true;
}

void addFrameFile(SequenceMap& map, const std::string& folder, const std::string& fileName)
{
    const auto [begin, end] = map.equal_range(folder);
    for (auto group = begin; group != end; ++group) {
        FrameRef firstRef;
        FrameRef fileRef;
        if (!matchFrameNames(group->second.firstFileName, fileName, firstRef, fileRef))
            continue;
        if (firstRef.digits != 0 && fileRef.digits != 0) {
            group->second.frames.insert(firstRef);
            group->second.frames.insert(fileRef);
        }
        return;
    }
    // Inserted after the folder's existing groups.
    map.emplace_hint(end, folder, SequenceGroup{fileName, {}});
}

void buildEntries(const SequenceMap& map, std::vector<SequenceEntry>& out)
{
    for (const auto& [folder, group] : map)
        appendGroupEntries(folder, group, out);
}

void buildFolderEntries(const SequenceMap& map, const std::string& folder, std::vector<SequenceEntry>& out)
{
    const auto [begin, end] = map.equal_range(folder);
    for (auto group = begin; group != end; ++group)
        appendGroupEntries(folder, group->second, out);
}

bool isFirstFile(const SequenceMap& map, const std::string& path)
{
    const auto [folder, name] = splitPath(path);
    const auto [begin, end] = map.equal_range(folder);
    for (auto group = begin; group != end; ++group) {
        if (group->second.firstFileName == name)
            return true;
    }
    return false;
}

bool isKnownFrame(const SequenceMap& map, const std::string& path)
{
    const auto [folder, name] = splitPath(path);
    const auto [begin, end] = map.equal_range(folder);
    for (auto group = begin; group != end; ++group) {
        FrameRef firstRef;
        FrameRef fileRef;
        if (!matchFrameNames(group->second.firstFileName, name, firstRef, fileRef))
            continue;
        if (group->second.firstFileName == name || group->second.frames.count(fileRef) != 0)
            return true;
    }
    return false;
}

std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace FileSequence
