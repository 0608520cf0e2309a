/*
 * Answers what an Ulvo clip offers, partly with constants and partly from the description's frame
 * sequence, codec flags and encoding.
 */
#include "Core/Clip/UlvoClipInfo.h"

UlvoClipInfo::UlvoClipInfo(const ClipDescription& description, QObject* parent)
    : IClipInfo(description, parent)
{
}

UlvoClipInfo::~UlvoClipInfo() = default;

bool UlvoClipInfo::isFrameSequence() const
{
    return description().frameSequence;
}

bool UlvoClipInfo::codecFlagA() const
{
    // A flag missing from the description counts as not set.
    return description().codecFlagA.value_or(false);
}

bool UlvoClipInfo::isProRes() const
{
    return false;
}

bool UlvoClipInfo::codecFlagB() const
{
    return description().codecFlagB.value_or(false);
}

bool UlvoClipInfo::hasClipSettings() const
{
    return true;
}

bool UlvoClipInfo::canChangeTonra() const
{
    // V4 gives false here although hasTonra is true.
    return tonraEncoding() == DalvQt::Types::Tonra_WideGamut_V3;
}

bool UlvoClipInfo::hasTonra() const
{
    return true;
}
