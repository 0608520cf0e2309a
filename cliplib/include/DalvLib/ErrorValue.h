#pragma once

#include "DalvLib/Result.h"

#include <exception>
#include <sstream>

namespace DalvLib {

// The exception every clip-library failure is thrown as.
class ErrorValue : public Result, public std::exception {
public:
    ErrorValue(ResultCode code, std::string_view message, std::string_view sourceFile, std::int32_t line);
    explicit ErrorValue(const Result& result);
    ~ErrorValue() override;

    const char* what() const noexcept override;
};

} // namespace DalvLib

// Throws an ErrorValue with the raising statement's place; the message is a stream expression:
//   DALV_THROW(INVALID_ARGUMENT, "width " << w << " is odd");
#define DALV_THROW(code, streamExpr)                                                                       \
    do {                                                                                                   \
        std::ostringstream dalvThrowStream_;                                                               \
        dalvThrowStream_ << streamExpr;                                                                    \
        throw ::DalvLib::ErrorValue(::DalvLib::ResultCode::code, dalvThrowStream_.str(), __FILE__, __LINE__); \
    } while (false)
