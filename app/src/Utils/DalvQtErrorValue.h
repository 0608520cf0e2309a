#pragma once

#include "Utils/Result.h"

#include <exception>

namespace DalvQt {

// The exception form of Result: the same fields, and what() that never throws.
class DalvQtErrorValue : public Result, public std::exception {
public:
    explicit DalvQtErrorValue(const Result& result);
    ~DalvQtErrorValue() override;

    const char* what() const noexcept override;
};

} // namespace DalvQt
