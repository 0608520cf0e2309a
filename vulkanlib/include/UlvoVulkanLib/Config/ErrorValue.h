#pragma once

#include "UlvoVulkanLib/Config/Result.h"

#include <exception>

namespace UlvoVulkanLib {

// The only exception the library throws.
class ErrorValue : public Result, public std::exception {
public:
    ErrorValue(ResultCode code, std::string message, std::string file, int line);
    explicit ErrorValue(const Result& result);

    const char* what() const noexcept override;
};

} // namespace UlvoVulkanLib
