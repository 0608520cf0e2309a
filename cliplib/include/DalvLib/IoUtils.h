#pragma once

#include "DalvLib/MetadataUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// File patterns: a path whose file name holds one integer conversion "%0Nd" (optionally followed by a
// signed offset such as "+100"), and "%%" for a literal '%'. No other conversion is accepted; patterns
// are never handed to printf or scanf. Every function may run on any thread; failures throw ErrorValue.
namespace DalvLib::IoUtils {

// Extension of the file name, dot included, lower-cased (ASCII letters only); "" when there is none.
std::string lowerCaseExtension(std::string_view path);

// The pattern with number (plus the pattern's first offset) printed in place of its conversion, and
// "%%" written as '%'. The number is printed as a 32-bit signed value (its low 32 bits).
// INVALID_ARGUMENT for a malformed pattern, an unsupported or second conversion, or a bad offset.
std::string expandFilePattern(const char* pattern, std::int64_t number);

// '%' written as "%%", for literal text placed into a pattern.
std::string escapePercent(std::string_view text);

// (prefix, rest) of the pattern of the sequence the frame file belongs to: prefix is the path up to the
// trailing digits of the stem, with every '%' written as "%%"; rest is "%0<digit count>d" + extension.
std::pair<std::string, std::string> toFilePattern(std::string_view framePath);

// (first frame number, number of frames) of the regular files in the pattern's folder that match the
// pattern; (0, 1) when the pattern names one existing file without a conversion, (0, 0) when nothing
// matches. INVALID_STATE when the numbers have gaps, FILE_IO_ERROR when the folder cannot be listed.
std::pair<std::uint64_t, std::uint64_t> getSequenceFrameRange(std::string_view filePatternPath);

// The permission bits of a file this process creates with mode 0666: 0666 less the file-creation mask,
// read from /proc/self/status (umask() reads it only by setting it, for every thread meanwhile);
// 0644 without /proc.
unsigned createdFileMode();

// True for ".qrv", ".qrx", ".exr", ".tif" and ".tiff", in any case.
bool isSequenceExtension(std::string_view extension);

// The pattern's file-name stem without its "%0Nd" conversion and without one trailing '.'.
std::string getClipNameFromPattern(std::string_view filePatternPath);

} // namespace DalvLib::IoUtils

namespace DalvLib::Metadata {
struct UlvoJsonHeader;
}

namespace DalvLib::Input {
class IClipSource;
}

namespace DalvLib::IoUtils {

// The library version the metadata header names.
inline constexpr const char* kLibraryVersion = "0.8.6-hotfix2";

// Fills all six members: now with UTC offset, the document schema URI, the file name, the system,
// software + " (using DALV Library version 0.8.6-hotfix2)", and the version.
void makeMetadataJsonHeader(Metadata::UlvoJsonHeader& header, std::string_view mxfFileName, std::string_view software,
                            std::string_view softwareVersion);

// "%FT%T" (iso) or "YYYY-MM-DD_hh-mm-ss"; local time gets its "%z" offset appended.
std::string getCurrentTimeString(bool isoFormat, bool localTime);
// The operating system's name and release.
std::string getOsVersion();
// The host name, or "unknown".
std::string getHostName();

// path relative to rootPath (empty: the file-system root), compared element by element.
// INVALID_ARGUMENT when path does not lie below rootPath; the result never climbs out with "..".
std::string getPathRelToRoot(std::string_view path, std::string_view rootPath);

// The codec family of the clip at the path, through the clip source registry.
CodecFamily getClipCodec(std::string_view clipPath);

// True for ".mxf" and ".mov" in any case.
bool isContainerExtension(std::string_view extension);

// Replaces the [key] placeholders of an output template with values of the clip and turns [####...]
// into a file-pattern conversion for frame-file outputs. Values from clip metadata cannot steer the
// path: '/', '\\' and control characters become '_', "." and ".." become "_"; for frame-file outputs
// every literal '%' is written "%%". False (template unchanged) when it holds no bracketed text.
bool expandNameTemplate(std::string& pathTemplate, Input::IClipSource& clip, std::int64_t frameOffset);

// The folder common to all input paths ("" for none).
std::string getCommonRootPath(const std::vector<std::string>& inputPaths);
// Where the output of one input goes below outputPath, mirroring its folders below inputRoot.
std::string getOutputPath(std::string_view inputPath, std::string_view inputRoot, std::string_view outputPath);
std::string getSequenceOutputPath(std::string_view framePath, std::string_view inputRoot, std::string_view outputPath);
// True for the extensions of files (not folders) the writers produce.
bool isOutputFileExtension(std::string_view extension);

} // namespace DalvLib::IoUtils
