/*
 * Answers what a ProRes clip offers with constants; hasTonra alone looks at the clip's
 * description.
 */
#include "Core/Clip/ProResClipInfo.h"

ProResClipInfo::ProResClipInfo(const ClipDescription& description, QObject* parent)
    : IClipInfo(description, parent)
{
}

ProResClipInfo::~ProResClipInfo() = default;

bool ProResClipInfo::isFrameSequence() const
{
    return false;
}

bool ProResClipInfo::codecFlagA() const
{
    return false;
}

bool ProResClipInfo::isProRes() const
{
    return true;
}

bool ProResClipInfo::codecFlagB() const
{
    return false;
}

bool ProResClipInfo::hasClipSettings() const
{
    return false;
}

bool ProResClipInfo::canChangeTonra() const
{
    // Stays false even for a V3 encoding, where UlvoClipInfo allows the change.
    return false;
}

bool ProResClipInfo::hasTonra() const
{
    // An encoding other than these two, CS_Undefined included, means no Tonra.
    const DalvQt::Types::ColorSpace encoding = tonraEncoding();
    return encoding == DalvQt::Types::Tonra_WideGamut_V3 || encoding == DalvQt::Types::Tonra_WideGamut_V4;
}
