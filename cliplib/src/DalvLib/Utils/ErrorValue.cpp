#include "DalvLib/ErrorValue.h"

namespace DalvLib {

ErrorValue::ErrorValue(ResultCode code, std::string_view message, std::string_view sourceFile, std::int32_t line)
    : Result(code, message, sourceFile, line)
{
}

ErrorValue::ErrorValue(const Result& result) : Result(result) {}

ErrorValue::~ErrorValue() = default;

const char* ErrorValue::what() const noexcept
{
    try {
        return Result::what();
    } catch (...) {
        // Only memory exhaustion can get here; what() must not throw.
        return "Error MEMORY_ACCESS_ERROR";
    }
}

} // namespace DalvLib
