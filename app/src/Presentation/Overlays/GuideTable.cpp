/*
 * Keeps the fixed aspect masks and safe areas in constant arrays and hands them out as spans or
 * pointers into those arrays, so nothing returned is owned by the caller or goes stale while the
 * program runs.
 */
#include "Presentation/Overlays/GuideTable.h"

namespace GuideTable {

namespace {

constexpr AspectMask kAspectMasks[] = {
    {"2.39", "2.39:1", 2.39},
    {"2.00", "2.00:1", 2.0},
    {"1.85", "1.85:1", 1.85},
    {"16:9", "16:9", 16.0 / 9.0},
    {"4:3", "4:3", 4.0 / 3.0},
    {"1:1", "1:1", 1.0},
};

constexpr SafeArea kSafeAreas[] = {
    {"action", "Action safe (93 %)", 0.93},
    {"title", "Title safe (90 %)", 0.90},
};

} // namespace

std::span<const AspectMask> aspectMasks()
{
    return kAspectMasks;
}

std::span<const SafeArea> safeAreas()
{
    return kSafeAreas;
}

const AspectMask* findAspectMask(const QString& key)
{
    for (const AspectMask& mask : kAspectMasks) {
        if (key == QLatin1String(mask.key)) {
            return &mask;
        }
    }
    // No row has an empty key, so that too ends here.
    return nullptr;
}

} // namespace GuideTable
