/*
 * Holds an outcome as a code, a message and an optional source position. The readable text is put
 * together on the first what() call and kept in mText, so later calls return the same buffer.
 */
#include "DalvLib/Result.h"

#include <array>
#include <sstream>

namespace DalvLib {

namespace {
// Indexed by the numeric value of ResultCode, so the order here must follow the enum.
constexpr std::array<const char*, 21> kCodeNames = {
    "SUCCESS",           "UNKNOWN_ERROR",     "UNKNOWN_EXCEPTION",       "NO_MORE_ITEMS",
    "INDEX_OUT_OF_BOUNDS", "INVALID_ARGUMENT", "INVALID_FORMAT",         "INVALID_VALUE",
    "INVALID_STATE",     "NOT_IMPLEMENTED",   "OPERATION_NOT_SUPPORTED", "MEMORY_ACCESS_ERROR",
    "NOT_FOUND",         "FILE_IO_ERROR",     "MXF_ERROR",               "JSON_ERROR",
    "EXR_ERROR",         "TYPE_NOT_SUPPORTED", "END_OF_LIFE",            "QUICKTIME_ERROR",
    "VRX_ERROR",
};
} // namespace

const char* resultCodeName(ResultCode code) noexcept
{
    const auto index = static_cast<std::size_t>(code);
    return index < kCodeNames.size() ? kCodeNames[index] : "UNKNOWN_ERROR_CODE";
}

Result::Result(ResultCode code, std::string_view message, std::string_view sourceFile, std::int32_t line)
    : mMessage(message), mSourceFile(sourceFile), mCode(code), mLine(line)
{
}

Result::~Result() = default;

const char* Result::what() const
{
    if (mCode == ResultCode::SUCCESS) {
        return "";
    }
    // The text is never empty once built, so emptiness serves as the "not built yet" mark.
    if (mText.empty()) {
        std::ostringstream text;
        text << "Error " << codeName();
        if (!mSourceFile.empty()) {
            text << " in file " << mSourceFile;
            if (mLine != 0) {
                text << ':' << mLine;
            }
        }
        text << ": \"" << mMessage << '"';
        mText = text.str();
    }
    return mText.c_str();
}

} // namespace DalvLib
