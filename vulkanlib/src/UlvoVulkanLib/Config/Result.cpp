/*
 * Holds an outcome as code, message and source place, and turns it into readable text on demand.
 * The text is built on the first what() call, kept in mText and returned from there afterwards.
 */
#include "UlvoVulkanLib/Config/Result.h"

#include <array>

namespace UlvoVulkanLib {

namespace {
// Indexed by the numeric value of ResultCode, so the order here must match the enum's.
constexpr std::array<const char*, 7> kCodeNames = {
    "SUCCESS",
    "NOT_INITILIZED",
    "COULD_NOT_CREATE_SURFACE",
    "COULD_NOT_CREATE_INSTANCE",
    "UNKNOWN_ERROR",
    "UNSUPORTED_DEVICE",
    "INVALID_ARGUMENT",
};
}

Result::Result(ResultCode code, std::string message, std::string file, int line)
    : mMessage(std::move(message))
    , mFile(std::move(file))
    , mCode(code)
    , mLine(line)
{
}

Result::~Result() = default;

const char* Result::codeName() const
{
    const auto index = static_cast<std::size_t>(mCode);
    return index < kCodeNames.size() ? kCodeNames[index] : "UNKNOWN_ERROR_CODE";
}

const char* Result::what() const
{
    if (mCode == ResultCode::SUCCESS) {
        return "";
    }
    if (mText.empty()) {
        std::string text = std::string("Error ") + codeName();
        if (!mFile.empty()) {
            text += " in file " + mFile;
            if (mLine != 0) {
                text += ":" + std::to_string(mLine);
            }
        }
        text += ": \"" + mMessage + "\"";
        mText = std::move(text);
    }
    return mText.c_str();
}

bool Result::operator==(const Result& other) const
{
    return mCode == other.mCode && mLine == other.mLine && mMessage == other.mMessage && mFile == other.mFile;
}

} // namespace UlvoVulkanLib
