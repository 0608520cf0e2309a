/*
 * Converts between scene-linear light and log code with a curve looked up by name, and places
 * whole exposure stops around middle grey on its code scale.
 */
#include "DalvAnalysis/LogCurve.h"

#include <UlvoImageSdk/LogCurves.h>

#include <array>
#include <cmath>

namespace DalvAnalysis {

namespace {

constexpr double kLn2 = 0.69314718055994530942;

} // namespace

double LogCurve::encode(double linear) const
{
    if (linear >= 0.0)
        return a * std::log2(linear + b) + c;
    // Below zero the curve goes on as its tangent at zero, so value and slope have no jump there
    // and negative light can be decoded again.
    return a * std::log2(b) + c + linear * a / (b * kLn2);
}

double LogCurve::decode(double code) const
{
    const double atZero = a * std::log2(b) + c;
    // Picks the branch that encode took, which holds for a rising curve (a and b above zero).
    if (code >= atZero)
        return std::exp2((code - c) / a) - b;
    return (code - atZero) * b * kLn2 / a;
}

std::optional<LogCurve> logCurveNamed(std::string_view name)
{
    // The camera maker's published parameters, the table the SDK's colour transforms read.
    for (const UlvoImageSdk::LogCurves::Parameters& row : UlvoImageSdk::LogCurves::kAll) {
        if (row.name == name)
            return LogCurve{row.a, row.b, row.c};
    }
    return std::nullopt;
}

std::vector<ExposureMark> exposureMarks(const LogCurve& curve, int minStop, int maxStop)
{
    std::vector<ExposureMark> marks;
    for (int stop = minStop; stop <= maxStop; ++stop) {
        const double code = curve.encode(kMiddleGrey * std::exp2(stop));
        // Stops whose code falls outside 0..1 are left out, so the list can be shorter than the
        // range.
        if (code >= 0.0 && code <= 1.0)
            marks.push_back(ExposureMark{stop, code});
    }
    return marks;
}

} // namespace DalvAnalysis
