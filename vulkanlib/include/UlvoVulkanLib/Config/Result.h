#pragma once

#include <cstdint>
#include <string>

namespace UlvoVulkanLib {

enum class ResultCode : std::uint8_t {
    SUCCESS = 0,
    NOT_INITILIZED = 1,
    COULD_NOT_CREATE_SURFACE = 2,
    COULD_NOT_CREATE_INSTANCE = 3,
    UNKNOWN_ERROR = 4,
    UNSUPORTED_DEVICE = 5,
    INVALID_ARGUMENT = 6,
};

// An error record: code, message and the source place that raised it (a path relative to the repository).
// Not shared between threads: what() caches its text without synchronisation.
class Result {
public:
    Result(ResultCode code, std::string message, std::string file, int line);
    virtual ~Result();
    Result(const Result&) = default;
    Result& operator=(const Result&) = default;

    ResultCode code() const { return mCode; }
    const std::string& message() const { return mMessage; }
    const std::string& file() const { return mFile; }
    int line() const { return mLine; }

    // The code's name; "UNKNOWN_ERROR_CODE" past the known codes.
    const char* codeName() const;
    // Empty for SUCCESS, else "Error <code>[ in file <file>[:<line>]]: "<message>"". Valid while the record lives.
    const char* what() const;

    bool operator==(const Result& other) const;
    bool operator!=(const Result& other) const { return !(*this == other); }

private:
    std::string mMessage;
    std::string mFile;
    mutable std::string mText;
    ResultCode mCode;
    int mLine;
};

} // namespace UlvoVulkanLib
