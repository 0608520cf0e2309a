/*
 * Checks the arithmetic behind the output resolution choices: the output height that follows from
 * a crop and its lens squeeze, the presets offered for a crop under two sets of size limits, and
 * the mapping between presets and sizes. The functions are called directly with plain values and
 * constraint objects, without a presenter or a view.
 */
#include "QtPrinters.h"
#include "TestHome.h"

#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsOutputSizes.h"

#include <QList>
#include <QSize>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using OutputResolution = ClipEnums::OutputResolution;

// One row of the squeeze table; warns tells whether the call must log exactly one warning or none.
struct SqueezeCase {
    float squeeze;
    float correction;
    QSize expected;
    bool warns;
};

TEST(ClipSettingsOutputSizes, OutputSizeForInputNeverDividesByZero)
{
    // The width stays and the height is divided by squeeze times correction: 2160 / 2 = 1080, 2160
    // / (4/3) = 1620. An unusable correction gives the crop back silently. An unusable squeeze
    // counts as 1 and warns, so -2 with correction 2 becomes 1 x 2 and still gives 1080.
    const QSize crop(2880, 2160);
    const std::vector<SqueezeCase> cases = {
        {2.0f, 1.0f, QSize(2880, 1080), false},
        {4.0f / 3.0f, 1.0f, QSize(2880, 1620), false},
        {1.0f, 1.0f, crop, false},
        {2.0f / 3.0f, 1.0f, QSize(2880, 3240), false},
        {2.0f, 0.5f, crop, false},
        {2.0f, 0.0f, crop, false},
        {2.0f, -1.0f, crop, false},
        {1.0f, std::numeric_limits<float>::quiet_NaN(), crop, false},
        {1.0f, 1e-30f, crop, false},
        {3.0f, 1.0f, crop, true},
        {0.0f, 1.0f, crop, true},
        {-2.0f, 2.0f, QSize(2880, 1080), true},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, crop, true},
    };
    for (const SqueezeCase& c : cases) {
        // Created anew for each row, so the warning count below belongs to one call.
        QtMessageCapture capture;
        EXPECT_EQ(ClipSettingsOutputSizes::outputSizeForInput(crop, c.squeeze, c.correction), c.expected)
            << c.squeeze << " x " << c.correction;
        EXPECT_EQ(capture.warnings().size(), c.warns ? 1 : 0) << c.squeeze;
    }
}

TEST(ClipSettingsOutputSizes, APresetWiderThanTheCropIsCheckedAgainstTheWiderLimits)
{
    ClipSettingsConstraints wider;
    wider.setMinOutputSize(QSize(320, 180));
    wider.setMaxOutputSize(QSize(8192, 4320));
    ClipSettingsConstraints narrower;
    // Zero limits let no preset through. With a 4096 x 2160 crop (about 1.90) the two 2.39 presets
    // are still offered because they are checked against the wider limits, while the 1.78 and 1.85
    // presets fall to these.
    narrower.setMinOutputSize(QSize(0, 0));
    narrower.setMaxOutputSize(QSize(0, 0));
    EXPECT_EQ(ClipSettingsOutputSizes::offeredResolutions(QSize(4096, 2160), wider, narrower),
        (QList<OutputResolution>{OutputResolution::RES_2048x858, OutputResolution::RES_4096x1716,
            OutputResolution::AS_INPUT, OutputResolution::CUSTOM}));
    // With the same limits on both sides only 4096 x 1716 is missing, because it equals the crop
    // and AS_INPUT already stands for it. AS_INPUT comes near the end here, unlike in the display
    // order, which starts with it.
    EXPECT_EQ(ClipSettingsOutputSizes::offeredResolutions(QSize(4096, 1716), wider, wider),
        (QList<OutputResolution>{OutputResolution::RES_1920x1080, OutputResolution::RES_1998x1080,
            OutputResolution::RES_2048x858, OutputResolution::RES_2048x1152, OutputResolution::RES_3840x2160,
            OutputResolution::RES_3996x2160, OutputResolution::AS_INPUT, OutputResolution::CUSTOM}));
}

TEST(ClipSettingsOutputSizes, APresetsSizeNamesItAndAnyOtherSizeIsCustom)
{
    EXPECT_EQ(ClipSettingsOutputSizes::fixedSize(OutputResolution::RES_2048x858), QSize(2048, 858));
    // Values without a size of their own give QSize(0, 0), which QSize::isValid() accepts;
    // isEmpty() is the check that tells them apart.
    EXPECT_EQ(ClipSettingsOutputSizes::fixedSize(OutputResolution::AS_INPUT), QSize(0, 0));
    EXPECT_EQ(ClipSettingsOutputSizes::fixedSize(OutputResolution::NOVALUE), QSize(0, 0));
    EXPECT_EQ(ClipSettingsOutputSizes::resolutionOfSize(QSize(3996, 2160)), OutputResolution::RES_3996x2160);
    // The match is exact: one line more than the preset already makes the size custom.
    EXPECT_EQ(ClipSettingsOutputSizes::resolutionOfSize(QSize(3996, 2161)), OutputResolution::CUSTOM);
}

} // namespace
