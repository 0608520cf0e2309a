#pragma once

#include "Presentation/ClipSettings/ClipEnums.h"

#include <QList>
#include <QSize>

class ClipSettingsConstraints;

// The output resolution choices of the clip settings: the fixed sizes of the presets and the output
// size that follows a crop. Plain functions over a constant table; any thread.
namespace ClipSettingsOutputSizes {

// The preset's size; AS_INPUT, CUSTOM and NOVALUE give 0 x 0.
QSize fixedSize(ClipEnums::OutputResolution resolution);

// The first choice whose fixed size equals output, CUSTOM when none does.
ClipEnums::OutputResolution resolutionOfSize(const QSize& output);

// AS_INPUT and CUSTOM always, in table order with the presets that differ from the crop and lie
// within the output limits: wider for a preset wider than the crop, narrower otherwise.
QList<ClipEnums::OutputResolution> offeredResolutions(
    const QSize& crop, const ClipSettingsConstraints& wider, const ClipSettingsConstraints& narrower);

// The output size that follows a crop: the height divided by correction x the standard squeeze
// ratio nearest to squeeze. A squeeze the ratio table refuses counts as 1 (logged); a factor that is
// not positive leaves the crop size as it is.
QSize outputSizeForInput(const QSize& cropSize, float squeeze, float correction);

} // namespace ClipSettingsOutputSizes
