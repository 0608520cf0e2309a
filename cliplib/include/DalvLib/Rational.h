#pragma once

#include <cstdint>
#include <string>

namespace DalvLib {

// A reduced fraction: the numerator holds the sign, the denominator is never 0; 0 is stored as 0/1.
class Rational {
public:
    // Reduces by the greatest common divisor; INVALID_VALUE "denominator zero" for a zero denominator.
    Rational(std::int32_t numerator, std::uint32_t denominator);

    std::int32_t numerator() const noexcept { return mNumerator; }
    std::uint32_t denominator() const noexcept { return mDenominator; }

    // "n/d", for example "-3/2".
    std::string toString() const;
    // d/n with the sign on the new numerator; fails for 0 like the constructor.
    Rational inverse() const;

    friend bool operator==(const Rational&, const Rational&) = default;

private:
    std::int32_t mNumerator;
    std::uint32_t mDenominator;
};

} // namespace DalvLib
