#include "Core/Look/UlvoLookSource.h"

#include "BoundaryLayer/ISdkAdapter.h"
#include "BoundaryLayer/LookDescriptorUtils.h"

#include <QDebug>

#include <algorithm>
#include <exception>
#include <variant>

namespace DalvQt::Look {

namespace {

using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::ColorSpaceTransform;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::LookOperator;
using DalvLib::Sdk::Lut3d;

Lut3d* firstLut3d(LookDescriptor& look)
{
    for (LookOperator& op : look.operators) {
        if (auto* lut = std::get_if<Lut3d>(&op))
            return lut;
    }
    return nullptr;
}

Cdl* firstCdl(LookDescriptor& look)
{
    for (LookOperator& op : look.operators) {
        if (auto* cdl = std::get_if<Cdl>(&op))
            return cdl;
    }
    return nullptr;
}

} // namespace

UlvoLookSource::UlvoLookSource(ISdkAdapter* sdk, QObject* parent)
    : ILookSource(parent)
    , mSdk(sdk)
{
}

UlvoLookSource::~UlvoLookSource() = default;

QString UlvoLookSource::id() const
{
    return QStringLiteral("ulvo-assembly");
}

QString UlvoLookSource::displayName() const
{
    return QStringLiteral("Modified Ulvo Look");
}

int UlvoLookSource::order() const
{
    return 1;
}

bool UlvoLookSource::isAvailable() const
{
    return true;
}

std::shared_ptr<const LookDescriptor> UlvoLookSource::descriptor() const
{
    return mDescriptor;
}

void UlvoLookSource::setTonra(DalvQt::Types::ColorSpace tonra)
{
    mTonra = tonra;
    auto look = buildBaseLook();
    if (!look) {
        mDescriptor.reset();
        return;
    }
    applyIntensity(*look);
    mDescriptor = std::make_shared<const LookDescriptor>(std::move(*look));
}

void UlvoLookSource::resetToDefaultLut()
{
    if (mTonra == Types::CS_Undefined || !mDescriptor)
        return;
    LookDescriptor current = *mDescriptor;
    const Cdl* currentCdl = firstCdl(current);
    auto look = buildBaseLook();
    if (!look)
        return;
    if (currentCdl) {
        if (Cdl* cdl = firstCdl(*look))
            *cdl = *currentCdl;
    }
    applyIntensity(*look);
    mDescriptor = std::make_shared<const LookDescriptor>(std::move(*look));
    emit descriptorChanged();
}

void UlvoLookSource::setCdl(const Cdl& cdl)
{
    if (!mDescriptor)
        return;
    LookDescriptor copy = *mDescriptor;
    if (Cdl* first = firstCdl(copy))
        *first = cdl;
    else
        copy.operators.emplace_front(cdl);
    mDescriptor = std::make_shared<const LookDescriptor>(std::move(copy));
    emit descriptorChanged();
}

void UlvoLookSource::setLut3d(const Lut3d& lut, DalvQt::Types::ColorSpace target)
{
    if (!mDescriptor)
        return;
    LookDescriptor copy = *mDescriptor;
    if (Lut3d* first = firstLut3d(copy)) {
        *first = lut;
    } else {
        const auto transform = std::find_if(copy.operators.begin(), copy.operators.end(),
            [](const LookOperator& op) { return std::holds_alternative<ColorSpaceTransform>(op); });
        copy.operators.insert(transform, LookOperator(lut));
    }
    applyIntensity(copy);
    const bool endsInDisplay = target != Types::CS_Undefined && !LookDescriptorUtils::isLogEncoding(target);
    if (mTonra == Types::Tonra_WideGamut_V4 && !endsInDisplay) {
        if (target != Types::CS_Undefined)
            LookDescriptorUtils::setTargetColorSpace(copy, toLibraryColorSpace(target));
    } else {
        // With no transform after it the LUT ends in the look's target: the display space it renders to,
        // or, for a LUT on log codes, the clip's own encoding, which the look model shows through the
        // display transform once.
        if (endsInDisplay)
            copy.targetColorSpace = toLibraryColorSpace(target);
        else if (target != Types::CS_Undefined)
            copy.targetColorSpace = toLibraryColorSpace(mTonra);
        LookDescriptorUtils::removeColorSpaceTransforms(copy);
    }
    mDescriptor = std::make_shared<const LookDescriptor>(std::move(copy));
    emit descriptorChanged();
}

void UlvoLookSource::setIntensity(std::optional<float> intensity)
{
    mIntensity = intensity;
    if (mTonra != Types::Tonra_WideGamut_V4 || !mDescriptor)
        return;
    // The look is copied (LUT and all) only when the intensity really changes.
    const auto current = std::find_if(mDescriptor->operators.begin(), mDescriptor->operators.end(),
        [](const LookOperator& op) { return std::holds_alternative<Lut3d>(op); });
    if (current == mDescriptor->operators.end() || std::get<Lut3d>(*current).lutIntensity == intensity)
        return;
    LookDescriptor copy = *mDescriptor;
    firstLut3d(copy)->lutIntensity = intensity;
    mDescriptor = std::make_shared<const LookDescriptor>(std::move(copy));
    emit descriptorChanged();
}

std::optional<LookDescriptor> UlvoLookSource::buildBaseLook() const
{
    try {
        const LookDescriptor base = mTonra == Types::Tonra_WideGamut_V4
            ? LookDescriptorUtils::makeColorSpaceLook(Types::Tonra_WideGamut_V4, Types::Video_REC709)
            : mSdk->inputMetadata();
        return LookDescriptorUtils::extendDefaultLookDescriptor(base, mTonra);
    } catch (const std::exception& e) {
        qWarning() << "Ulvo look source: no default look for" << mTonra << "-" << e.what();
        return std::nullopt;
    }
}

// The stored intensity goes into the first 3D LUT of a Tonra4 look; absent changes nothing.
void UlvoLookSource::applyIntensity(LookDescriptor& look) const
{
    if (mTonra != Types::Tonra_WideGamut_V4 || !mIntensity)
        return;
    if (Lut3d* lut = firstLut3d(look))
        lut->lutIntensity = mIntensity;
}

} // namespace DalvQt::Look
