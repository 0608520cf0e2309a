/*
 * Keeps fractions in lowest terms, with the sign in the numerator; inverse() builds its result
 * through the constructor and so shares its checks.
 */
#include "DalvLib/Rational.h"

#include "DalvLib/ErrorValue.h"

#include <limits>
#include <numeric>

namespace DalvLib {

namespace {

std::uint32_t magnitude(std::int32_t value)
{
    // Unsigned negation also handles INT32_MIN, giving 2147483648 where -value would overflow.
    return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

} // namespace

Rational::Rational(std::int32_t numerator, std::uint32_t denominator)
{
    if (denominator == 0)
        DALV_THROW(INVALID_VALUE, "denominator zero");
    // For -6/4 the divisor is 2, giving -3/2; gcd(0, 5) is 5, so 0/5 becomes 0/1.
    const std::uint32_t g = std::gcd(magnitude(numerator), denominator);
    mNumerator = static_cast<std::int32_t>(std::int64_t{numerator} / std::int64_t{g});
    mDenominator = denominator / g;
}

std::string Rational::toString() const
{
    return std::to_string(mNumerator) + "/" + std::to_string(mDenominator);
}

Rational Rational::inverse() const
{
    if (mDenominator > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        DALV_THROW(INVALID_VALUE, "denominator " << mDenominator << " too large to invert");
    const auto d = static_cast<std::int32_t>(mDenominator);
    // -3/2 becomes -2/3; a zero numerator turns into a zero denominator, which the constructor
    // refuses.
    return Rational(mNumerator < 0 ? -d : d, magnitude(mNumerator));
}

} // namespace DalvLib
