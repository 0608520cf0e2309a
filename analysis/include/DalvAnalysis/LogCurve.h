#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace DalvAnalysis {

// A camera log curve: code = a log2(linear + b) + c for linear >= 0, continued below 0 by its tangent there.
// Code 1.0 is the top code; linear 0.18 is middle grey (18 % reflectance).
struct LogCurve {
    double a = 0;
    double b = 0;
    double c = 0;

    double encode(double linear) const;
    double decode(double code) const;
};

// The cameras' curves by the transfer curve's name, "Tonra3" or "Tonra4"; nothing for another name.
std::optional<LogCurve> logCurveNamed(std::string_view name);

constexpr double kMiddleGrey = 0.18;

// Where the curve puts middle grey (stop 0) and 0.18 x 2^stop for the whole stops between minStop and maxStop
// whose code lies within 0..1, in increasing order.
struct ExposureMark {
    int stop = 0;
    double code = 0;
};
std::vector<ExposureMark> exposureMarks(const LogCurve& curve, int minStop = -10, int maxStop = 10);

} // namespace DalvAnalysis
