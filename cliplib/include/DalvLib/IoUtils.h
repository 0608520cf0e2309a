#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

// (prefix, rest) of the pattern of the sequence the frame file belongs to: prefix is the path up to the
// trailing digits of the stem, with every '%' written as "%%"; rest is "%0<digit count>d" + extension.
std::pair<std::string, std::string> toFilePattern(std::string_view framePath);

// (first frame number, number of frames) of the regular files in the pattern's folder that match the
// pattern; (0, 1) when the pattern names one existing file without a conversion, (0, 0) when nothing
// matches. INVALID_STATE when the numbers have gaps, FILE_IO_ERROR when the folder cannot be listed.
std::pair<std::uint64_t, std::uint64_t> getSequenceFrameRange(std::string_view filePatternPath);

// True for ".qrv", ".qrx", ".exr", ".tif" and ".tiff", in any case.
bool isSequenceExtension(std::string_view extension);

// The pattern's file-name stem without its "%0Nd" conversion and without one trailing '.'.
std::string getClipNameFromPattern(std::string_view filePatternPath);

} // namespace DalvLib::IoUtils
