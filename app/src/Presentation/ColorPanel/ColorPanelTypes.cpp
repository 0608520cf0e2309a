/*
 * Provides the neutral CDL, the comparisons that tell whether two panel states differ, and the
 * meta-type registration that lets those states travel in signals.
 */
#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <cmath>

namespace DalvQt::ColorPanel {

namespace {

// Absolute, not relative: offsets 0 and 0.00005 match, 0 and 0.0002 do not. A NaN matches nothing,
// not even itself.
constexpr float kCdlTolerance = 1e-4f;

bool near(float a, float b)
{
    return std::fabs(a - b) <= kCdlTolerance;
}

bool near(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    return near(a[0], b[0]) && near(a[1], b[1]) && near(a[2], b[2]);
}

} // namespace

DalvLib::Sdk::Cdl identityCdl()
{
    DalvLib::Sdk::Cdl cdl;
    cdl.slope = {1.0f, 1.0f, 1.0f};
    cdl.offset = {0.0f, 0.0f, 0.0f};
    cdl.power = {1.0f, 1.0f, 1.0f};
    cdl.saturation = 1.0f;
    return cdl;
}

// Not transitive: slopes 1.0, 1.00008 and 1.00016 match pairwise in sequence, but the first and
// last differ, so many small steps can add up unnoticed if each is compared only with the one
// before.
bool cdlsEqual(const DalvLib::Sdk::Cdl& a, const DalvLib::Sdk::Cdl& b)
{
    return near(a.slope, b.slope) && near(a.offset, b.offset) && near(a.power, b.power)
        && near(a.saturation, b.saturation);
}

bool optionsEqual(const SourceOptions& a, const SourceOptions& b)
{
    return a == b;
}

bool cdlStatesEqual(const CdlState& a, const CdlState& b)
{
    return optionsEqual(a.options, b.options) && a.selectedId == b.selectedId && a.fileName == b.fileName
        && cdlsEqual(a.cdl, b.cdl);
}

bool lutSlotStatesEqual(const LutSlotState& a, const LutSlotState& b)
{
    return optionsEqual(a.options, b.options) && a.selectedId == b.selectedId && a.severity == b.severity
        && a.message == b.message;
}

// The names are fully qualified, as in the signal and slot signatures, so a lookup by name finds
// them.
void registerMetaTypes()
{
    qRegisterMetaType<CdlState>("DalvQt::ColorPanel::CdlState");
    qRegisterMetaType<LutSlotState>("DalvQt::ColorPanel::LutSlotState");
    qRegisterMetaType<DalvLib::Sdk::Cdl>("DalvLib::Sdk::Cdl");
}

} // namespace DalvQt::ColorPanel
