/*
 * Assembles a look from parts that are set one at a time. Each change stores the part and rebuilds
 * the descriptor, and signals follow only when the new one is in place. Until both
 * display-rendering LUTs are present the descriptor is null, but a CDL or CMT LUT set earlier is
 * kept and goes in once they are.
 */
#include "Core/Look/CcmLookSource.h"

#include "BoundaryLayer/LookDescriptorUtils.h"

namespace DalvQt::Look {

using DalvLib::Sdk::ColorSpaceTransform;
using DalvLib::Sdk::CustomDrtLuts;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::LookOperator;

CcmLookSource::CcmLookSource(QObject* parent)
    : ILookSource(parent)
{
}

CcmLookSource::~CcmLookSource() = default;

QString CcmLookSource::id() const
{
    return QStringLiteral("ccm-assembly");
}

QString CcmLookSource::displayName() const
{
    return QStringLiteral("Modified CCM Look");
}

int CcmLookSource::order() const
{
    return 2;
}

bool CcmLookSource::isAvailable() const
{
    return mDrtSdr && mDrtHdr;
}

std::shared_ptr<const LookDescriptor> CcmLookSource::descriptor() const
{
    return mDescriptor;
}

void CcmLookSource::setCdl(const DalvLib::Sdk::Cdl& cdl)
{
    mCdl = cdl;
    rebuild();
    emit descriptorChanged();
}

void CcmLookSource::setCmtLut(const DalvLib::Sdk::Lut3d& lut)
{
    mCmtLut = lut;
    rebuild();
    emit descriptorChanged();
}

void CcmLookSource::clearCmtLut()
{
    mCmtLut.reset();
    rebuild();
    emit descriptorChanged();
}

void CcmLookSource::setDrtSdr(const DalvLib::Sdk::DrtLut& drt)
{
    // Setting the first LUT of the pair gives descriptorChanged alone with a null look; setting
    // the second also gives availabilityChanged.
    const bool wasAvailable = isAvailable();
    mDrtSdr = drt;
    rebuildAndAnnounce(wasAvailable);
}

void CcmLookSource::setDrtHdr(const DalvLib::Sdk::DrtLut& drt)
{
    const bool wasAvailable = isAvailable();
    mDrtHdr = drt;
    rebuildAndAnnounce(wasAvailable);
}

void CcmLookSource::clearDrtSdr()
{
    const bool wasAvailable = isAvailable();
    mDrtSdr.reset();
    rebuildAndAnnounce(wasAvailable);
}

void CcmLookSource::clearDrtHdr()
{
    const bool wasAvailable = isAvailable();
    mDrtHdr.reset();
    rebuildAndAnnounce(wasAvailable);
}

bool CcmLookSource::loadFromLook(const LookDescriptor& look)
{
    auto drt = LookDescriptorUtils::findCustomDrt(look);
    if (!drt)
        return false;
    const bool wasAvailable = isAvailable();
    mDrtSdr = std::move(drt->sdr);
    mDrtHdr = std::move(drt->hdr);
    // Everything needed from look is read before the rebuild, which may release it if it is this
    // source's own descriptor.
    mCmtLut = LookDescriptorUtils::findLut3d(look);
    rebuildAndAnnounce(wasAvailable);
    return true;
}

void CcmLookSource::rebuild()
{
    // Also guards the unchecked uses of mDrtSdr and mDrtHdr below.
    if (!isAvailable()) {
        mDescriptor.reset();
        return;
    }
    auto look = std::make_shared<LookDescriptor>();
    look->sourceColorSpace = toLibraryColorSpace(Types::Tonra_WideGamut_V4);
    // The pair has two display targets; the descriptor itself names the SDR one.
    look->targetColorSpace = mDrtSdr->targetColorSpace;
    // The order matters: CDL and CMT LUT come before the display pair, which ends in the target
    // space.
    if (mCdl)
        look->operators.emplace_back(*mCdl);
    if (mCmtLut)
        look->operators.emplace_back(*mCmtLut);
    look->operators.emplace_back(ColorSpaceTransform(CustomDrtLuts{*mDrtSdr, *mDrtHdr}));
    LookDescriptorUtils::ensureCdl(*look);
    mDescriptor = std::move(look);
}

void CcmLookSource::rebuildAndAnnounce(bool wasAvailable)
{
    rebuild();
    emit descriptorChanged();
    if (isAvailable() != wasAvailable)
        emit availabilityChanged();
}

} // namespace DalvQt::Look
