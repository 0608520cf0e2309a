/*
 * Picks and computes output sizes for a crop from one constant table that pairs each choice with
 * its size. The lookups run both ways over that table, and the order of its rows decides the order
 * of the offered list and which row wins when two share a size. The size that follows a crop is
 * not looked up but calculated from the crop height and the lens squeeze. Nothing here keeps state
 * between calls.
 */
#include "Presentation/ClipSettings/ClipSettingsOutputSizes.h"

#include "DalvLib/MetadataUtils.h"
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"

#include <QDebug>

#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

using OutputResolution = ClipEnums::OutputResolution;

namespace {

// The fixed output sizes in enumerator order; AS_INPUT and CUSTOM have none.
const std::array<std::pair<OutputResolution, QSize>, 9> kOutputSizes = {{
    {OutputResolution::RES_1920x1080, QSize(1920, 1080)},
    {OutputResolution::RES_1998x1080, QSize(1998, 1080)},
    {OutputResolution::RES_2048x858, QSize(2048, 858)},
    {OutputResolution::RES_2048x1152, QSize(2048, 1152)},
    {OutputResolution::RES_3840x2160, QSize(3840, 2160)},
    {OutputResolution::RES_3996x2160, QSize(3996, 2160)},
    {OutputResolution::RES_4096x1716, QSize(4096, 1716)},
    {OutputResolution::AS_INPUT, QSize(0, 0)},
    {OutputResolution::CUSTOM, QSize(0, 0)},
}};

// Width / height cut to two decimals, for choosing which output limits apply.
float cutAspectRatio(const QSize& size)
{
    // Covers empty and unset crops: the ratio 0 is below that of each preset, so all presets are
    // then tested against the wider limits.
    if (size.height() < 1) {
        return 0.0f;
    }
    // 1920 x 1080 gives 1.777..., cut to 1.77; 2048 x 858 gives 2.38. Cutting lets sizes that
    // differ by a rounded pixel count as equally wide.
    const float ratio = static_cast<float>(size.width()) / static_cast<float>(size.height());
    return std::trunc(ratio * 100.0f) / 100.0f;
}

// Both bounds are inclusive, and width and height must each fit.
bool within(const QSize& size, const ClipSettingsConstraints& limits)
{
    const QSize low = limits.minOutputSize();
    const QSize high = limits.maxOutputSize();
    return size.width() >= low.width() && size.width() <= high.width() && size.height() >= low.height()
        && size.height() <= high.height();
}

} // namespace

namespace ClipSettingsOutputSizes {

QSize fixedSize(OutputResolution resolution)
{
    for (const auto& [value, size] : kOutputSizes) {
        if (value == resolution) {
            return size;
        }
    }
    return QSize(0, 0);
}

OutputResolution resolutionOfSize(const QSize& output)
{
    // An output of 0 x 0 matches AS_INPUT, which stands before CUSTOM in the table.
    for (const auto& [value, size] : kOutputSizes) {
        if (size == output) {
            return value;
        }
    }
    return OutputResolution::CUSTOM;
}

QList<OutputResolution> offeredResolutions(
    const QSize& crop, const ClipSettingsConstraints& wider, const ClipSettingsConstraints& narrower)
{
    const float cropRatio = cutAspectRatio(crop);
    QList<OutputResolution> offered;
    for (const auto& [value, size] : kOutputSizes) {
        // Only AS_INPUT and CUSTOM have a 0 x 0 size, so they skip the limits.
        if (size.isNull()) {
            // For a 1920 x 1080 crop, the preset of that size is left out, 2048 x 858 (2.38) is
            // tested against wider, and 2048 x 1152 (also 1.77) against narrower.
            offered.append(value);
        } else if (size != crop && within(size, cropRatio < cutAspectRatio(size) ? wider : narrower)) {
            offered.append(value);
        }
    }
    return offered;
}

QSize outputSizeForInput(const QSize& cropSize, float squeeze, float correction)
{
    float ratio = 1.0f;
    try {
        const DalvLib::Rational r = DalvLib::MetadataUtils::rationalFromSqueeze(squeeze);
        ratio = static_cast<float>(r.numerator()) / static_cast<float>(r.denominator());
    } catch (const std::exception& e) {
        qWarning().noquote() << "ClipSettingsPresenter: lens squeeze" << squeeze << "not usable, using 1:" << e.what();
    }
    const float s = correction * ratio;
    // Written as a negated comparison so that NaN is caught too.
    if (!(s > 0.0f)) {
        return cropSize;
    }
    // With a ratio of 2 and a correction of 1, a 4096 x 2160 crop gives 4096 x 1080.
    const double height = std::round(static_cast<double>(static_cast<float>(cropSize.height()) / s));
    // A tiny factor can push the height beyond int or to infinity, and converting that to int
    // would be undefined.
    if (!(std::fabs(height) <= static_cast<double>(std::numeric_limits<int>::max()))) {
        return cropSize;
    }
    return QSize(cropSize.width(), static_cast<int>(height));
}

} // namespace ClipSettingsOutputSizes
