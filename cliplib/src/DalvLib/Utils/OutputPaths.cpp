/*
 * Works out where output files go and supplies the texts of a JSON header. expandNameTemplate
 * fills bracketed placeholders from a clip's metadata and, for frame files, yields a pattern that
 * FilePattern can parse. getOutputPath mirrors the input folders below the output by way of
 * getPathRelToRoot, and getSequenceOutputPath reduces a frame to its sequence before calling it.
 * Path work is mostly on text; existingPrefix is the step that asks the file system what exists.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/MetadataSets.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/ToString.h"
#include "Utils/AsciiText.h"
#include "Utils/FilePattern.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <map>
#include <regex>
#include <sstream>

#include <sys/utsname.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace DalvLib::IoUtils {

namespace {

std::string quotedPath(const std::string& path)
{
    std::ostringstream s;
    s << std::quoted(path);
    return s.str();
}

// Puts the current folder before a relative path. The path need not exist, and "." and ".." stay
// in it, so callers that compare paths normalise the result.
fs::path absoluteOf(std::string_view path)
{
    std::error_code ec;
    fs::path result = fs::absolute(fs::path(path), ec);
    if (ec)
        DALV_THROW(FILE_IO_ERROR, "Cannot make " << path << " absolute: " << ec.message());
    return result;
}

std::string replaceBlanks(std::string text)
{
    for (char& c : text)
        if (c == ' ')
            c = '_';
    return text;
}

// A value from clip metadata must not add folders, climb out or add control characters.
std::string sanitise(std::string text)
{
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 text would be negative and
    // count as control characters.
    for (char& c : text)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    // These two names hold no separator but still mean a folder when they stand alone.
    if (text == "." || text == "..")
        text = "_";
    return text;
}

// Prints a rational as a decimal: "24000/1001" with 3 digits gives "23.976", and "24/1" gives
// "24.000", trimmed to "24". Text that is no rational throws.
std::string frameRateText(const std::string& rational, int digits, bool trim)
{
    const Rational rate = MetadataUtils::rationalFromString(rational);
    const float value = static_cast<float>(rate.numerator()) / static_cast<float>(rate.denominator());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, static_cast<double>(value));
    std::string text = buffer;
    // Zeros are trimmed only behind a decimal point; otherwise "30" would shrink to "3".
    if (trim && text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return text;
}

// Level 0 is the folder holding the file. For "/a/b/c.mxf" level 0 gives "b", level 1 "a", and
// higher levels an empty string.
std::string folderName(const fs::path& path, int levelsUp)
{
    fs::path folder = path.parent_path();
    for (int i = 0; i < levelsUp; ++i) {
        // The root is its own parent, so there is nothing further up to name.
        if (folder == folder.parent_path())
            return "";
        folder = folder.parent_path();
    }
    return folder.filename().string();
}

template <typename T>
bool nonEmpty(const std::optional<T>& value)
{
    return value && !value->empty();
}

// Builds the text for every metadata placeholder, keyed by its name without brackets. Names
// missing from the metadata get a visible "-NotPresent" text, so the path keeps its shape. Free
// text from the metadata passes through sanitise because it becomes part of a path. Frame 0 is
// read for the sensor rate, and a malformed rate throws.
std::map<std::string, std::string> placeholderValues(Input::IClipSource& clip)
{
    const StaticMetadata metadata = clip.getStaticMetadata();
    const DynamicMetadata frame0 = clip.getDynamicMetadata(0);
    const std::string clipPath(clip.getPath());
    const fs::path path(clipPath);
    const DescriptiveMetadataSets& d = metadata.descriptiveMetadataSets;

    std::map<std::string, std::string> v;
    std::string input = path.stem().string();
    // A frame sequence has a pattern as its path: "A001.%07d.exr" has the stem "A001.%07d", which
    // is cut to "A001".
    if (isSequenceExtension(lowerCaseExtension(clipPath))) {
        static const std::regex conversion("\\.%0\\d+d");
        input = std::regex_replace(input, conversion, "");
    }
    v["inputfile"] = input;
    v["clipdir"] = folderName(path, 0);
    for (int i = 1; i <= 4; ++i)
        v["clipdir+" + std::to_string(i)] = folderName(path, i);

    // Takes a pointer to the member so that one lambda serves several slate fields. It covers both
    // a missing slate and a missing or empty field; `blanks` also turns spaces into '_'.
    const auto fromSlate = [&](const std::optional<std::string> Metadata::SlateInfo::*member, bool blanks,
                               const char* missing) {
        if (d.slateInfo && nonEmpty((*d.slateInfo).*member))
            return sanitise(blanks ? replaceBlanks(*((*d.slateInfo).*member)) : *((*d.slateInfo).*member));
        return std::string(missing);
    };
    v["clip"] = d.slateInfo && !d.slateInfo->clipName.empty() ? sanitise(d.slateInfo->clipName) : "clip-NotPresent";
    v["reel"] = fromSlate(&Metadata::SlateInfo::reelName, false, "reel-NotPresent");
    v["scene"] = fromSlate(&Metadata::SlateInfo::scene, true, "scene-NotPresent");
    v["take"] = fromSlate(&Metadata::SlateInfo::take, true, "take-NotPresent");
    v["resolution"] = std::to_string(metadata.imageSize.displayRect.width) + "x" +
                      std::to_string(metadata.imageSize.displayRect.height);
    if (d.cameraDevice && !d.cameraDevice->cameraModel.empty()) {
        std::string camera = d.cameraDevice->cameraModel;
        if (nonEmpty(d.cameraDevice->cameraVariant))
            camera += "-" + *d.cameraDevice->cameraVariant;
        v["camera"] = sanitise(replaceBlanks(camera));
    } else {
        v["camera"] = "camera-NotPresent";
    }
    v["serialnr"] = d.cameraDevice && !d.cameraDevice->cameraSerialNumber.empty()
                        ? sanitise(d.cameraDevice->cameraSerialNumber)
                        : "serialnr-NotPresent";
    v["anamorph"] = d.lensDevice && nonEmpty(d.lensDevice->lensSqueezeFactor)
                        ? frameRateText(*d.lensDevice->lensSqueezeFactor, 2, false)
                        : "1.00";
    v["projectfps"] = frameRateText(metadata.projectRate.timebase, 3, true) + "fps";
    v["sensorfps"] = frameRateText(frame0.sensorState.sensorSampleRate, 3, true) + "fps";
    v["inputcodec"] = replaceBlanks(ToString(metadata.clipInfo.videoCodec));
    const auto& texture = metadata.texture.textureGen2;
    if (texture && nonEmpty(texture->textureGen2Filename)) {
        std::string name = *texture->textureGen2Filename;
        // Removes just these four characters, so "look.ut1" becomes "look" and text behind them
        // would stay.
        if (const auto at = name.find(".ut1"); at != std::string::npos)
            name.erase(at, 4);
        v["texture"] = sanitise(replaceBlanks(name));
    } else {
        v["texture"] = "texture-NotPresent";
    }
    return v;
}

// Leading part of the template that names something existing; placeholders there stay literal.
std::string existingPrefix(const std::string& pathTemplate)
{
    fs::path prefix(pathTemplate);
    // Climbs one parent at a time: for "/out/[clip]/x.mxf" with only "/out" present, the result is
    // "/out". A relative template with no existing part gives an empty string.
    while (!prefix.empty()) {
        std::error_code ec;
        const fs::file_status status = fs::status(prefix, ec);
        // A missing path is the normal reason to climb on; other errors, such as denied access,
        // leave it unknown whether the folder exists and are reported.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            DALV_THROW(FILE_IO_ERROR, "Cannot read the status of " << prefix.string() << ": " << ec.message());
        if (fs::exists(status))
            break;
        const fs::path parent = prefix.parent_path();
        if (parent == prefix)
            break;
        prefix = parent;
    }
    return prefix.string();
}

// Expects an optional sign followed by digits only, which the caller's regex ensures; the
// characters are not checked again.
std::int32_t toInt32(const std::string& digits)
{
    std::int64_t value = 0;
    std::size_t i = 0;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+'))
        i = 1;
    for (; i < digits.size(); ++i) {
        value = value * 10 + (digits[i] - '0');
        // Testing inside the loop stops long before the 64-bit value could overflow. The extra 1
        // lets -2147483648 through; the check after the sign is applied refuses +2147483648.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            DALV_THROW(INVALID_ARGUMENT, "Frame offset " << digits << " is out of range");
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max())
        DALV_THROW(INVALID_ARGUMENT, "Frame offset " << digits << " is out of range");
    return static_cast<std::int32_t>(value);
}

} // namespace

// Sets the six fields below and leaves any others as the caller filled them. The creation date is
// local time with its UTC offset.
void makeMetadataJsonHeader(Metadata::UlvoJsonHeader& header, std::string_view mxfFileName, std::string_view software,
                            std::string_view softwareVersion)
{
    header.fileCreationDate = getCurrentTimeString(true, true);
    header.jsonSchemaUri = MetadataSets::kMetadataDocumentSchemaUri;
    header.mxfFileName = std::string(mxfFileName);
    header.osVersion = getOsVersion();
    header.software = std::string(software) + " (using DALV Library version " + kLibraryVersion + ")";
    header.softwareVersion = std::string(softwareVersion);
}

// The form that is not ISO has no colons, which suits file names. Local time ends in an offset
// such as +0100, UTC gets no suffix.
std::string getCurrentTimeString(bool isoFormat, bool localTime)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm fields{};
    // The _r variants fill a local struct, where the plain calls would share one static buffer
    // between threads.
    if (localTime)
        localtime_r(&now, &fields);
    else
        gmtime_r(&now, &fields);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, isoFormat ? "%FT%T" : "%F_%H-%M-%S", &fields);
    std::string text = buffer;
    if (localTime) {
        std::strftime(buffer, sizeof buffer, "%z", &fields);
        text += buffer;
    }
    return text;
}

std::string getOsVersion()
{
    utsname name{};
    if (uname(&name) != 0)
        return "unknown";
    return std::string(name.sysname) + " " + name.release;
}

std::string getHostName()
{
    char buffer[256] = {};
    // The last byte is held back and stays zero, since a cut-off name need not be terminated.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return "unknown";
    return buffer;
}

// "/a/b/c" below "/a" gives "b/c", and a path equal to its root gives ".". An empty root means the
// file system root. The comparison is on names alone, so symbolic links are not followed.
std::string getPathRelToRoot(std::string_view path, std::string_view rootPath)
{
    const fs::path absolutePath = absoluteOf(path).lexically_normal();
    fs::path root = rootPath.empty() ? absolutePath.root_path() : absoluteOf(rootPath);
    // A trailing separator names the same folder.
    if (!root.has_filename() && root.has_relative_path())
        root = root.parent_path();

    // Compares whole components, so "/ab" does not count as lying below "/a". The end of the path
    // is tested before it is dereferenced, which covers a root deeper than the path.
    auto p = absolutePath.begin();
    bool below = true;
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == absolutePath.end() || *p != *r) {
            below = false;
            break;
        }
    }
    if (!below)
        DALV_THROW(INVALID_ARGUMENT, "getPathRelToRoot: absolute rootPath " << quotedPath(root.string())
                                                                          << " isn't a prefix of absolute path "
                                                                          << quotedPath(absolutePath.string()) << ".");
    return absolutePath.lexically_relative(root).string();
}

// Creates a clip source just for this question and destroys it on return.
CodecFamily getClipCodec(std::string_view clipPath)
{
    const std::unique_ptr<Input::IClipSource> source = Input::ClipSourceFactory::instance().create(clipPath);
    return source->getCodecFamily();
}

bool isContainerExtension(std::string_view extension)
{
    const std::string lower = asciiLower(extension);
    return lower == ".mxf" || lower == ".mov";
}

// Rewrites pathTemplate in place and returns true, or returns false and leaves it alone when it
// has no bracketed part. Metadata placeholders are filled first; for frame-file extensions the
// "[###]" kind then becomes a printf-style conversion. For other extensions the result is a plain
// path in which '%' is not escaped.
bool expandNameTemplate(std::string& pathTemplate, Input::IClipSource& clip, std::int64_t frameOffset)
{
    static const std::regex placeholder("\\[([^\\]]+)\\]");
    if (!std::regex_search(pathTemplate, placeholder))
        return false;

    // Read only once a placeholder is known to exist, so a plain path costs no metadata access.
    const std::map<std::string, std::string> values = placeholderValues(clip);
    // An existing folder whose name contains brackets is kept as it is; only the text behind it is
    // filled.
    const std::string prefix = existingPrefix(pathTemplate);
    std::string rest = pathTemplate.substr(prefix.size());

    // Each smatch points into `rest`, so the edits go to a copy and `rest` is overwritten only
    // after the last match is used.
    std::vector<std::smatch> matches;
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), placeholder); it != std::sregex_iterator(); ++it)
        matches.push_back(*it);
    std::string replaced = rest;
    // Going from last to first keeps the positions of the earlier matches valid as lengths change.
    // Unknown names stay in brackets, which also leaves "[####]" for the next step.
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        const auto value = values.find((*m)[1].str());
        if (value != values.end())
            replaced.replace(static_cast<std::size_t>(m->position(0)), static_cast<std::size_t>(m->length(0)),
                             value->second);
    }
    rest = replaced;

    const bool sequence = isSequenceExtension(lowerCaseExtension(rest));
    if (!sequence) {
        pathTemplate = prefix + rest;
        return true;
    }

    // Frame-file output: the result is a file pattern, so literal '%' must be written "%%".
    static const std::regex framePlaceholder("\\[([#]+)([+-]\\d+)?(?:,(\\w+))?\\]");
    // Group 1 is the run of '#', whose length is the width; group 2 a signed offset; group 3 a
    // word after a comma. With frameOffset 0 and a clip starting at 100, "[####+10,framenr]" gives
    // n = 110 and the conversion "%04d+110".
    std::smatch frame;
    std::string conversion;
    if (std::regex_search(rest, frame, framePlaceholder)) {
        std::int64_t n = frameOffset;
        if (frame[2].matched && __builtin_add_overflow(n, std::int64_t{toInt32(frame[2].str())}, &n))
            DALV_THROW(INVALID_ARGUMENT, "Frame offset out of range in " << pathTemplate);
        // Only "framenr" has an effect, adding the clip's start frame number; another word is
        // accepted and ignored.
        if (frame[3].matched && frame[3].str() == "framenr") {
            const StaticMetadata metadata = clip.getStaticMetadata();
            if (__builtin_add_overflow(n, metadata.clipInfo.clipStartFrameNumber, &n))
                DALV_THROW(INVALID_ARGUMENT, "Frame offset out of range in " << pathTemplate);
        }
        conversion = "%0" + std::to_string(frame[1].length()) + "d";
        // Negating as unsigned gives the magnitude even for the smallest 64-bit value, which has
        // no positive counterpart. An offset of 0 is not written.
        if (n != 0)
            conversion += (n < 0 ? "-" : "+") + std::to_string(n < 0 ? -static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
        // FilePattern holds its offset in 32 bits, so a larger one could not be used later.
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            DALV_THROW(INVALID_ARGUMENT, "Frame offset " << n << " out of range in " << pathTemplate);
    }
    std::string result;
    const std::string escapedPrefix = escapePercent(prefix);
    if (conversion.empty()) {
        // Without a frame placeholder the text is still a pattern: "50%.exr" becomes "50%%.exr".
        result = escapedPrefix + escapePercent(rest);
    } else {
        // Escape the literal text between the frame placeholders, then put the conversion in.
        std::string built;
        std::size_t last = 0;
        for (auto it = std::sregex_iterator(rest.begin(), rest.end(), framePlaceholder); it != std::sregex_iterator();
             ++it) {
            // The conversion is added after escaping, because its '%' has to stay single.
            built += escapePercent(rest.substr(last, static_cast<std::size_t>(it->position(0)) - last)) + conversion;
            last = static_cast<std::size_t>(it->position(0) + it->length(0));
        }
        built += escapePercent(rest.substr(last));
        result = escapedPrefix + built;
    }
    pathTemplate = result;
    return true;
}

// Returns the deepest folder shared by several inputs, or the whole path when there is just one,
// which getOutputPath then sees as input equal to root. Clips that share only "/" give an empty
// string, which getPathRelToRoot reads as the file system root.
std::string getCommonRootPath(const std::vector<std::string>& inputPaths)
{
    if (inputPaths.empty())
        return "";
    std::string common = absoluteOf(inputPaths.front()).lexically_normal().string();
    for (const std::string& input : inputPaths) {
        const std::string path = absoluteOf(input).lexically_normal().string();
        std::size_t n = 0;
        while (n < common.size() && n < path.size() && common[n] == path[n])
            ++n;
        common.resize(n);
    }
    if (common.empty())
        DALV_THROW(INVALID_ARGUMENT, "Several explicit input clips must be located on the same windows drive.");
    // The common text may end inside a name: "/a/clip1.mxf" and "/a/clip2.mxf" share "/a/clip", so
    // it is cut back to "/a". Listing the same clip twice also ends at its folder.
    if (inputPaths.size() > 1) {
        const std::size_t slash = common.rfind('/');
        if (slash != std::string::npos)
            common.resize(slash);
    }
    return common;
}

// Decides between file and folder in getOutputPath: an output path with an extension outside this
// list is taken as a folder.
bool isOutputFileExtension(std::string_view extension)
{
    const std::string lower = asciiLower(extension);
    for (const char* e : {".mxf", ".exr", ".tif", ".wav", ".csv", ".tiff", ".json", ".wave"})
        if (lower == e)
            return true;
    return false;
}

// With input "/in/day/A.mxf" and root "/in", output "/out" gives "/out/day/A/" and output
// "/out/x.exr" gives "/out/day/A/x.exr". When input and root are the same text there are no
// folders to mirror: a file output is used unchanged, a folder gets the clip name below it.
std::string getOutputPath(std::string_view inputPath, std::string_view inputRoot, std::string_view outputPath)
{
    const fs::path input(inputPath);
    const fs::path output(outputPath);
    const bool outputIsFile = isOutputFileExtension(lowerCaseExtension(outputPath));
    fs::path result;
    if (inputPath != inputRoot) {
        const fs::path rel = getPathRelToRoot(input.parent_path().string(), inputRoot);
        // The stem becomes a folder of its own, so clips side by side do not write to the same
        // output file.
        if (outputIsFile)
            result = output.parent_path() / rel / input.stem() / output.filename();
        else
            result = output / rel / input.stem() / "";
    } else if (outputIsFile) {
        result = output;
    } else {
        // Appending an empty component leaves a trailing separator, which marks the result as a
        // folder.
        result = output / getClipNameFromPattern(inputPath) / "";
    }
    // Normalising also removes the "." that stands for a clip lying directly in the root.
    return result.lexically_normal().string();
}

// Frames of one sequence lead to the same result, because the number is cut off first:
// "/in/s/A.0001.exr" becomes "/in/s/A.", whose stem is "A". With root "/in" and output "/out" that
// gives "/out/s/A/".
std::string getSequenceOutputPath(std::string_view framePath, std::string_view inputRoot, std::string_view outputPath)
{
    const auto [prefix, rest] = toFilePattern(framePath);
    // The pattern prefix writes '%' as "%%"; the input path is the literal text.
    const std::string input = absoluteOf(FilePattern::parse(prefix).prefix).string();
    // If the frame itself was the root, the root has to be shortened in the same way; otherwise
    // the equality test in getOutputPath would no longer hold.
    const std::string root = framePath != inputRoot ? std::string(inputRoot) : input;
    return getOutputPath(input, root, outputPath);
}

} // namespace DalvLib::IoUtils
