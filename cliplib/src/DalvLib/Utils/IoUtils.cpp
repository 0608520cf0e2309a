/*
 * Handles path text and numbered frame files. A pattern is made from one frame's path by
 * toFilePattern, turned back into a file name by expandFilePattern, and matched against a folder
 * by getSequenceFrameRange. Patterns write a literal '%' as "%%", so text has to be escaped on the
 * way in and parsed on the way out.
 */
#include "DalvLib/IoUtils.h"

#include "DalvLib/ErrorValue.h"
#include "Utils/AsciiText.h"
#include "Utils/FilePattern.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace DalvLib::IoUtils {

namespace {

std::string fileNameOf(std::string_view path)
{
    return fs::path(path).filename().string();
}

std::string extensionOf(std::string_view path)
{
    return fs::path(path).filename().extension().string();
}

std::string parentOf(std::string_view path)
{
    return fs::path(path).parent_path().string();
}

} // namespace

// Permission bits a new file gets under the process umask: 0022 gives 0666 & ~0022 = 0644. The
// mask is read from /proc because umask() can report it only by changing it, which other threads
// would notice. Without a readable entry the result is 0644.
unsigned createdFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0)
            continue;
        char* end = nullptr;
        // Offset 6 is just past "Umask:"; strtoul skips the blank after it and reads octal. An
        // unmoved end pointer means there were no digits.
        const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
        if (end != line.c_str() + 6)
            return static_cast<unsigned>(0666 & ~mask);
    }
    return 0644u;
}

std::string lowerCaseExtension(std::string_view path)
{
    return asciiLower(extensionOf(path));
}

// The pattern's own offset is added before printing, so an offset of 100 turns frame 5 into 105.
std::string expandFilePattern(const char* pattern, std::int64_t number)
{
    if (pattern == nullptr)
        DALV_THROW(INVALID_ARGUMENT, "expandFilePattern called with a null pattern");
    const FilePattern parsed = FilePattern::parse(pattern);
    std::int64_t value = number;
    if (parsed.hasOffset && __builtin_add_overflow(number, std::int64_t{parsed.offset}, &value))
        DALV_THROW(INVALID_ARGUMENT, "Frame number " << number << " plus offset " << parsed.offset << " overflows");
    // The conversion prints the low 32 bits as a signed int.
    return parsed.format(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value))));
}

// Splits "/a/clip.0012.exr" into "/a/clip." and "%04d.exr". Only the digit run directly before the
// extension counts as the frame number, and its length becomes the width.
std::pair<std::string, std::string> toFilePattern(std::string_view framePath)
{
    const std::string ext = extensionOf(framePath);
    const std::string_view stem = framePath.substr(0, framePath.size() - ext.size());
    std::size_t digits = 0;
    while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' && stem[stem.size() - 1 - digits] <= '9')
        ++digits;
    const std::string_view prefix = stem.substr(0, stem.size() - digits);
    return {escapePercent(prefix), "%0" + std::to_string(digits) + "d" + escapePercent(ext)};
}

// Returns the first frame number and the frame count; {0, 0} when nothing matches, {0, 1} when an
// entry bears the pattern's literal name.
std::pair<std::uint64_t, std::uint64_t> getSequenceFrameRange(std::string_view filePatternPath)
{
    const std::string name = fileNameOf(filePatternPath);
    if (name.empty())
        DALV_THROW(INVALID_VALUE, "filePatternPath has no filename");

    // Escaped pairs are removed first, so only the '%' of conversions is counted.
    std::string check = name;
    for (std::size_t at = check.find("%%"); at != std::string::npos; at = check.find("%%"))
        check.erase(at, 2);
    if (check.find('%') != check.rfind('%'))
        DALV_THROW(INVALID_ARGUMENT, "filePatternPath must not contain multiple '%'");

    const FilePattern pattern = FilePattern::parse(name);
    // The folder is pattern text too: "%%" stands for '%', and it may hold no conversion.
    const FilePattern folderPattern = FilePattern::parse(parentOf(filePatternPath));
    if (folderPattern.hasConversion)
        DALV_THROW(INVALID_ARGUMENT, "The folder of file pattern " << filePatternPath << " holds a conversion");
    const std::string folder = folderPattern.prefix;
    const std::string ext = extensionOf(filePatternPath);

    std::uint64_t count = 0;
    std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t largest = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        DALV_THROW(FILE_IO_ERROR, "Cannot list folder \"" << folder << "\": " << ec.message());
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        // An entry whose type cannot be read is skipped; it does not end the listing.
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc))
            continue;
        const std::string entryName = it->path().filename().string();
        // Keeps f.0001.tif out of an .exr sequence even if match has already read its number. The
        // comparison is case-sensitive.
        if (extensionOf(entryName) != ext)
            continue;
        const std::optional<std::uint32_t> number = pattern.match(entryName);
        if (!number) {
            // Without a conversion the pattern names one file; its "%%" stand for '%'.
            if (entryName == (pattern.hasConversion ? name : pattern.prefix))
                return {0, 1};
            continue;
        }
        ++count;
        smallest = std::min<std::uint64_t>(smallest, *number);
        largest = std::max<std::uint64_t>(largest, *number);
    }
    // A failed increment makes the iterator equal to end, so only this check tells a broken
    // listing from a complete one.
    if (ec)
        DALV_THROW(FILE_IO_ERROR, "Cannot list folder \"" << folder << "\": " << ec.message());
    if (count == 0)
        return {0, 0};
    // Frames 10, 11 and 13 give count 3 but a span of 4. With "%02d", files 99 and 100 read as 99
    // and 10: count 2, span 90.
    if (count != largest - smallest + 1)
        DALV_THROW(INVALID_STATE, "There are missing files in the sequence " << filePatternPath
                                                                            << ", or length modifier too small.");
    return {smallest, count};
}

bool isSequenceExtension(std::string_view extension)
{
    const std::string lower = asciiLower(extension);
    return lower == ".qrv" || lower == ".qrx" || lower == ".exr" || lower == ".tif" || lower == ".tiff";
}

// "/a/A001.%07d.exr" gives "A001": the extension, the conversion and the dot left before it are
// dropped.
std::string getClipNameFromPattern(std::string_view filePatternPath)
{
    const std::string stem = fs::path(filePatternPath).filename().stem().string();
    static const std::regex conversion("%0[1-9]d");
    std::string name = std::regex_replace(stem, conversion, "");
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    // Literal '%' is written "%%" in patterns; the clip name holds it once.
    for (std::size_t at = name.find("%%"); at != std::string::npos; at = name.find("%%", at + 1))
        name.erase(at, 1);
    return name;
}

} // namespace DalvLib::IoUtils
