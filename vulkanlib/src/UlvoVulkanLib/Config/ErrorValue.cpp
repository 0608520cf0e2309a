/*
 * Carries a Result as a throwable error: both constructors fill the Result base, which also
 * supplies what()'s text.
 */
#include "UlvoVulkanLib/Config/ErrorValue.h"

namespace UlvoVulkanLib {

ErrorValue::ErrorValue(ResultCode code, std::string message, std::string file, int line)
    : Result(code, std::move(message), std::move(file), line)
{
}

ErrorValue::ErrorValue(const Result& result)
    : Result(result)
{
}

const char* ErrorValue::what() const noexcept
{
    return Result::what();
}

} // namespace UlvoVulkanLib
