#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace DalvLib {

enum class ResultCode : std::uint8_t {
    SUCCESS = 0,
    UNKNOWN_ERROR = 1,
    UNKNOWN_EXCEPTION = 2,
    NO_MORE_ITEMS = 3,
    INDEX_OUT_OF_BOUNDS = 4,
    INVALID_ARGUMENT = 5,
    INVALID_FORMAT = 6,
    INVALID_VALUE = 7,
    INVALID_STATE = 8,
    NOT_IMPLEMENTED = 9,
    OPERATION_NOT_SUPPORTED = 10,
    MEMORY_ACCESS_ERROR = 11,
    NOT_FOUND = 12,
    FILE_IO_ERROR = 13,
    MXF_ERROR = 14,
    JSON_ERROR = 15,
    EXR_ERROR = 16,
    TYPE_NOT_SUPPORTED = 17,
    END_OF_LIFE = 18,
    QUICKTIME_ERROR = 19,
    VRX_ERROR = 20,
};

// Name of a code as it appears in error texts; "UNKNOWN_ERROR_CODE" above 20.
const char* resultCodeName(ResultCode code) noexcept;

// The clip library's error record. Not synchronised: what() fills a cache on first use.
class Result {
public:
    Result(ResultCode code, std::string_view message, std::string_view sourceFile, std::int32_t line);
    Result(const Result&) = default;
    Result(Result&&) noexcept = default;
    Result& operator=(const Result&) = default;
    Result& operator=(Result&&) noexcept = default;
    virtual ~Result();

    ResultCode code() const noexcept { return mCode; }
    const char* message() const noexcept { return mMessage.c_str(); }
    const char* sourceFile() const noexcept { return mSourceFile.c_str(); }
    std::int32_t line() const noexcept { return mLine; }
    bool isSuccess() const noexcept { return mCode == ResultCode::SUCCESS; }
    const char* codeName() const noexcept { return resultCodeName(mCode); }

    // "Error <name>[ in file <file>[:<line>]]: \"<message>\"", empty for SUCCESS.
    // The pointer stays valid while the record lives.
    const char* what() const;

private:
    std::string mMessage;
    std::string mSourceFile;
    mutable std::string mText;
    ResultCode mCode;
    std::int32_t mLine;
};

} // namespace DalvLib
