#include "Utils/Result.h"

#include <array>
#include <sstream>

namespace DalvQt {

namespace {
constexpr std::array<const char*, 18> kCodeNames = {
    "SUCCESS",
    "UNKNOWN_ERROR",
    "UNKNOWN_EXCEPTION",
    "INDEX_OUT_OF_BOUNDS",
    "INVALID_ARGUMENT",
    "INVALID_FORMAT",
    "INVALID_VALUE",
    "INVALID_STATE",
    "NOT_IMPLEMENTED",
    "OPERATION_NOT_SUPPORTED",
    "NOT_FOUND",
    "DALVLIB_IMAGESDK_CONFIGURE_ERROR",
    "DALVLIB_IMAGESDK_ULVORAW_OPERATION_NOT_SUPPORTED",
    "DALVLIB_UNEXPECTED_ERROR",
    "DALVLIB_UNEXPECTED_EXCEPTION",
    "DALVLIB_FILE_TYPE_NOT_SUPPORTED",
    "END_OF_LIFE",
    "IO_ERROR",
};
} // namespace

const char* errorCodeName(int code) noexcept
{
    const auto index = static_cast<unsigned>(code);
    return index < kCodeNames.size() ? kCodeNames[index] : "UNKNOWN_ERROR_CODE";
}

Result::Result(ErrorCode code, std::string_view message, std::string_view file, int line, std::string_view hint)
    : mMessage(message), mFile(file), mCode(code), mLine(line), mHint(hint)
{
}

Result::~Result() = default;

const char* Result::what() const
{
    if (mText.empty()) {
        std::ostringstream text;
        text << errorCodeName(static_cast<int>(mCode)) << ": ";
        if (!mMessage.empty()) {
            text << '"' << mMessage << "\" ";
        }
        if (!mHint.empty()) {
            text << ">>> Error Handling: " << mHint << " >>> ";
        }
        mText = text.str();
    }
    return mText.c_str();
}

bool Result::operator==(const Result& other) const
{
    return mCode == other.mCode && mLine == other.mLine && mMessage == other.mMessage && mFile == other.mFile;
}

} // namespace DalvQt

QDebug operator<<(QDebug debug, const DalvQt::Result& result)
{
    const QDebugStateSaver saver(debug);
    debug.noquote() << result.what();
    return debug;
}
