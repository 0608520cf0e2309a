#pragma once

#include <QDebug>

#include <cstdint>
#include <string>
#include <string_view>

namespace DalvQt {

enum class ErrorCode : std::uint8_t {
    SUCCESS = 0,
    UNKNOWN_ERROR = 1,
    UNKNOWN_EXCEPTION = 2,
    INDEX_OUT_OF_BOUNDS = 3,
    INVALID_ARGUMENT = 4,
    INVALID_FORMAT = 5,
    INVALID_VALUE = 6,
    INVALID_STATE = 7,
    NOT_IMPLEMENTED = 8,
    OPERATION_NOT_SUPPORTED = 9,
    NOT_FOUND = 10,
    DALVLIB_IMAGESDK_CONFIGURE_ERROR = 11,
    DALVLIB_IMAGESDK_ULVORAW_OPERATION_NOT_SUPPORTED = 12,
    DALVLIB_UNEXPECTED_ERROR = 13,
    DALVLIB_UNEXPECTED_EXCEPTION = 14,
    DALVLIB_FILE_TYPE_NOT_SUPPORTED = 15,
    END_OF_LIFE = 16,
    IO_ERROR = 17,
};

// Static name of a code; "UNKNOWN_ERROR_CODE" for anything outside 0..17 (negative included).
const char* errorCodeName(int code) noexcept;

// The application layer's error value: code, message, raising place and a hint for the user.
// Not synchronised: what() fills a cache on first use.
class Result {
public:
    Result(ErrorCode code, std::string_view message, std::string_view file, int line, std::string_view hint);
    Result(const Result&) = default;
    Result(Result&&) noexcept = default;
    Result& operator=(const Result&) = default;
    Result& operator=(Result&&) noexcept = default;
    virtual ~Result();

    ErrorCode code() const noexcept { return mCode; }
    const char* message() const noexcept { return mMessage.c_str(); }
    const char* file() const noexcept { return mFile.c_str(); }
    int line() const noexcept { return mLine; }
    const char* hint() const noexcept { return mHint.c_str(); }
    bool isSuccess() const noexcept { return mCode == ErrorCode::SUCCESS; }

    // "<name>: [\"<message>\" ][>>> Error Handling: <hint> >>> ]"; file and line are not part of it.
    const char* what() const;

    // Compares code, line, message and file; the hint is not compared.
    bool operator==(const Result& other) const;
    bool operator!=(const Result& other) const { return !(*this == other); }

private:
    std::string mMessage;
    std::string mFile;
    mutable std::string mText;
    ErrorCode mCode;
    int mLine;
    std::string mHint;
};

} // namespace DalvQt

QDebug operator<<(QDebug debug, const DalvQt::Result& result);
