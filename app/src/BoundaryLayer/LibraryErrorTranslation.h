#pragma once

#include "DalvLib/Result.h"
#include "Utils/DalvQtErrorValue.h"

#include <string_view>
#include <unordered_map>
#include <utility>

namespace DalvQt {

// Library result codes that keep a meaning of their own at one call site; every other library code
// becomes DALVLIB_UNEXPECTED_ERROR.
using LibraryCodeMap = std::unordered_map<DalvLib::ResultCode, ErrorCode>;

// Only inside a catch block: turns the exception in flight into a Result (a DalvLib::ErrorValue through
// the code map with its full text, any other std::exception or anything else as
// DALVLIB_UNEXPECTED_EXCEPTION), writes it to the debug log and throws it as DalvQtErrorValue.
[[noreturn]] void throwTranslatedException(const LibraryCodeMap& codes, const char* file, int line);

// Runs the library call; every exception leaving it leaves as a translated DalvQtErrorValue.
template <typename Call>
decltype(auto) translateLibraryCall(const LibraryCodeMap& codes, const char* file, int line, Call&& call)
{
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        throwTranslatedException(codes, file, line);
    }
}

// The handled form of an error: its code and message with the handler's place and hint, logged at
// debug level.
Result logHandled(const DalvQtErrorValue& error, std::string_view hint, const char* file, int line);

} // namespace DalvQt
