/*
 * Checks the library's named log curves against the camera maker's formula, worked out separately
 * here from a, b and c. One test covers where the exposure marks land and that decoding leads back
 * to the same light; the other covers the straight-line extension below zero light.
 */
#include "DalvAnalysis/LogCurve.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace DalvAnalysis;

TEST(LogCurve, ExposureMarksSitWhereTheCurveFormulaPutsEachStop)
{
    // y = a log2(x + b) + c with the camera maker's parameters, written out here.
    struct Row {
        const char* name;
        double a, b, c;
    };
    const std::vector<Row> rows{{"Tonra3", 0.072505, 0.0100, 0.57371}, {"Tonra4", 0.055996, 0.0045, 0.51654}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<LogCurve> curve = logCurveNamed(row.name);
        ASSERT_TRUE(curve);
        const std::vector<ExposureMark> marks = exposureMarks(*curve, -10, 10);
        ASSERT_FALSE(marks.empty());
        int expectedStops = 0;
        for (int stop = -10; stop <= 10; ++stop) {
            const double linear = 0.18 * std::pow(2.0, stop);
            const double code = row.a * std::log(linear + row.b) / std::log(2.0) + row.c;
            // Only codes from 0 to 1 are expected to have a mark. For Tonra3, stop 8 gives about
            // 0.974 and stop 9 about 1.047, so its marks end at 8.
            if (code < 0 || code > 1)
                continue;
            ++expectedStops;
            const auto mark = std::find_if(marks.begin(), marks.end(), [&](const ExposureMark& m) { return m.stop == stop; });
            ASSERT_NE(mark, marks.end()) << "stop " << stop;
            EXPECT_NEAR(mark->code, code, 1e-12) << "stop " << stop;
            EXPECT_NEAR(curve->decode(mark->code), linear, linear * 1e-9) << "stop " << stop;
        }
        // The loop shows only that the wanted marks exist; the count rules out extra ones.
        EXPECT_EQ(static_cast<int>(marks.size()), expectedStops);
        for (std::size_t i = 1; i < marks.size(); ++i)
            EXPECT_GT(marks[i].code, marks[i - 1].code);
    }
    EXPECT_FALSE(logCurveNamed("BT.1886"));
}

TEST(LogCurve, BelowZeroTheCurveContinuesAlongItsTangentBothWays)
{
    const LogCurve curve = *logCurveNamed("Tonra4");
    const double atZero = curve.encode(0);
    // About 17.95. At -0.001 the log itself would give about 0.0597 and the tangent 0.0620, so a
    // tolerance of 1e-6 tells them apart; below -0.0045 the log has no value.
    const double slope = 0.055996 / (0.0045 * std::log(2.0)); // d/dx of a log2(x + b) at 0
    for (double linear : {-0.001, -0.01, -0.05}) {
        EXPECT_NEAR(curve.encode(linear), atZero + slope * linear, 1e-6);
        EXPECT_NEAR(curve.decode(curve.encode(linear)), linear, 1e-12);
    }
}
