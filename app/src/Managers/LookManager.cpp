/*
 * Picks the descriptor that the one LookModel is based on and passes the model's signals on to
 * listeners. A clip change resets everything, reads the clip's input look into mClipLook and then
 * builds the model; look files, coordinator descriptors and Tonra changes later replace the base
 * through applyBaseLook and end in announceModel. mClipLook is kept beside the model as the look
 * rebuildFromClip returns to. Since the model's signals can lead back into resetLookState, mModel
 * may turn null during a call that changes it.
 */
#include "Managers/LookManager.h"

#include "BoundaryLayer/ISdkAdapter.h"
#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Clip/IClipInfo.h"
#include "Core/Look/LookModel.h"
#include "Core/Look/ILookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/Look/LookSourceIds.h"
#include "Utils/DalvQtErrorValue.h"

#include <QDebug>

#include <exception>

using DalvLib::Sdk::LookDescriptor;
using namespace DalvQt;

LookManager::LookManager(ISdkAdapter* sdk, QObject* parent)
    : QObject(parent)
    , mSdk(sdk)
{
}

LookManager::~LookManager() = default;

void LookManager::resetLookState()
{
    // Cutting the connections first keeps a late signal of the dropped model from reaching
    // listeners as if it came from the current one.
    if (mModel != nullptr) {
        disconnect(mModel, nullptr, this, nullptr);
        mModel = nullptr;
    }
    // Reads the new clip's default, so onActiveClipInfoChanged has to set mActiveClip before it
    // calls the reset.
    const Types::ColorSpace viewer
        = mActiveClip != nullptr ? mActiveClip->defaultViewerColorSpace() : Types::CS_Undefined;
    emit updateViewerColorSpaceModel(TargetColorSpaceModel{viewer, false});
    emit applyLookChanged(false);
    emit lookTypeChanged(Types::Unknown, Types::CS_Undefined, Types::CS_Undefined);
    emit lookModelUpdated(nullptr);
    clearExternalLook();
}

void LookManager::clearExternalLook()
{
    // Emits only on a real change, so callers may clear at will without repeated signals.
    if (mExternalLook) {
        mExternalLook = false;
        emit externalLookChanged(false);
    }
}

void LookManager::ensureModel()
{
    // The model is reused from one look to the next; connecting again here would deliver each of
    // its signals twice.
    if (mModel != nullptr)
        return;
    mModel = new LookModel(this);
    connect(mModel, &LookModel::targetColorSpaceChanged, this, &LookManager::updateViewerColorSpaceModel);
    connect(mModel, &LookModel::applyLookChanged, this, &LookManager::applyLookChanged);
    connect(mModel, &LookModel::lookTypeChanged, this, &LookManager::onLookTypeChanged);
}

void LookManager::applyBaseLook(std::shared_ptr<LookDescriptor> look)
{
    if (mModel == nullptr || !look)
        return;
    // Such a clip keeps only the two colour spaces of the look; its other contents are left out. A
    // new descriptor is built because the one passed in may be mClipLook itself, which must stay
    // whole for later rebuilds.
    if (mActiveClip != nullptr && mActiveClip->ignoresCameraSettings()) {
        auto plain = std::make_shared<LookDescriptor>();
        plain->sourceColorSpace = look->sourceColorSpace;
        LookDescriptorUtils::setTargetColorSpace(*plain, look->targetColorSpace);
        look = std::move(plain);
    }
    mModel->setBaseLook(std::move(look));
}

void LookManager::rebuildFromClip()
{
    if (mModel == nullptr || !mClipLook)
        return;
    // Taken before the base look is replaced, since the new look may bring its own target and the
    // user's choice would be lost.
    const TargetColorSpaceModel remembered = mModel->targetColorSpaceModel();
    // With this Tonra the clip's own descriptor is not used; a plain transform to the target is
    // built instead. The test relies on the order of the enum: Video_REC709 itself fails it, yet
    // comes out the same through the fallback.
    if (mTonra == Types::Tonra_WideGamut_V4) {
        // The log encodings and no choice at all show Rec.709.
        const bool videoTarget = remembered.colorSpace > Types::Video_REC709
            && remembered.colorSpace != Types::CS_Undefined;
        const Types::ColorSpace target = videoTarget ? remembered.colorSpace : Types::Video_REC709;
        applyBaseLook(std::make_shared<LookDescriptor>(
            LookDescriptorUtils::makeColorSpaceLook(Types::Tonra_WideGamut_V4, target)));
    } else {
        applyBaseLook(mClipLook);
    }
    // If the new base look was reported as Unknown, onLookTypeChanged has already reset the state
    // and mModel is null by now.
    if (mModel != nullptr && mModel->targetColorSpaceModel() != remembered)
        mModel->setTargetColorSpace(remembered);
}

void LookManager::announceModel()
{
    // The pointer stays the same while the model lives, so a listener cannot detect a change by
    // comparing pointers.
    if (mModel != nullptr)
        emit lookModelUpdated(mModel);
}

void LookManager::onActiveClipInfoChanged(const IClipInfo* activeClipInfo)
{
    if (activeClipInfo == mActiveClip)
        return;
    mActiveClip = activeClipInfo;
    mTonra = Types::CS_Undefined;
    resetLookState();
    if (mActiveClip == nullptr || !mActiveClip->hasTonra())
        return;

    try {
        mClipLook = std::make_shared<LookDescriptor>(mSdk->inputMetadata());
    } catch (const std::exception& error) {
        // Without the clip's look the clip source offers nothing; the maker's look stays selectable.
        qWarning().noquote() << "No input look for clip" << mActiveClip->clipPath() << "-" << error.what();
        // A null clip look also turns rebuildFromClip and the reset to the embedded look into
        // no-ops.
        mClipLook.reset();
        emit clipDescriptorRefreshed(nullptr, false);
        return;
    }
    const Types::LookType type = LookDescriptorUtils::lookType(*mClipLook);
    // A bare colour-space transform does not count as an embedded look, though it still becomes
    // the model's base below.
    const bool hasEmbeddedLook = type != Types::UlvoColorSpaceTransform;
    qDebug().noquote() << QStringLiteral("[LookDiag] onActiveClipInfoChanged: lookType=%1 hasEmbeddedLook=%2 (clip source %3")
                              .arg(static_cast<int>(type))
                              .arg(hasEmbeddedLook ? QStringLiteral("true") : QStringLiteral("false"))
                              .arg(hasEmbeddedLook ? QStringLiteral("AVAILABLE)") : QStringLiteral("GREYED-OUT)"));
    // Sent while mModel is still null, so a descriptor that comes back through
    // onActiveLookDescriptorChanged during this signal is ignored and the clip's look is the first
    // base.
    emit clipDescriptorRefreshed(mClipLook, hasEmbeddedLook);
    ensureModel();
    applyBaseLook(mClipLook);
    announceModel();
}

void LookManager::onApplyLookFileRequested(QString filePath)
{
    if (mActiveClip == nullptr) {
        qDebug() << "Cannot apply look file: no active clip";
        return;
    }
    auto parsed = mSdk->loadLookFile(filePath);
    onLookFileRead(filePath, parsed ? std::make_shared<const LookDescriptor>(std::move(*parsed)) : nullptr);
}

void LookManager::onLookFileRead(QString filePath, std::shared_ptr<const LookDescriptor> look)
{
    if (mActiveClip == nullptr) {
        qDebug() << "Cannot apply look file: no active clip";
        return;
    }
    if (look) {
        // A clip whose input look could not be read has no model yet; an applied file creates it
        // here.
        ensureModel();
        applyBaseLook(std::make_shared<LookDescriptor>(*look));
        announceModel();
        if (mModel != nullptr && !mExternalLook) {
            mExternalLook = true;
            emit externalLookChanged(true);
        }
        return;
    }
    qDebug() << "Failed to parse look file:" << filePath;
    // Only a file look already in place is given up for the clip's look; otherwise a failed read
    // leaves the current look as it is.
    if (mExternalLook && mModel != nullptr && mClipLook) {
        rebuildFromClip();
        announceModel();
        clearExternalLook();
    }
}

void LookManager::onResetToEmbeddedLookRequested()
{
    if (mModel == nullptr || !mClipLook)
        return;
    rebuildFromClip();
    announceModel();
    clearExternalLook();
}

void LookManager::onTonraChanged(Types::ColorSpace tonra)
{
    if (mActiveClip == nullptr || !mActiveClip->canChangeTonra())
        return;
    mTonra = tonra;
    rebuildFromClip();
    announceModel();
}

void LookManager::onViewerColorSpaceChanged(TargetColorSpaceModel targetColorSpaceModel)
{
    if (mModel == nullptr) {
        emit lookModelUpdated(nullptr);
        return;
    }
    mModel->setTargetColorSpace(targetColorSpaceModel);
    announceModel();
}

void LookManager::onLookAppliedChanged(bool lookApplied)
{
    if (mModel == nullptr)
        return;
    // A refusal returns before the announcement, so listeners are not told of a change that did
    // not happen.
    try {
        mModel->setApplyLook(lookApplied);
    } catch (const DalvQtErrorValue& error) {
        qWarning().noquote() << "Apply look" << lookApplied << "refused:" << error.what();
        return;
    }
    announceModel();
}

void LookManager::setLookSourceCoordinator(Look::LookSourceCoordinator* coordinator)
{
    if (coordinator == mCoordinator)
        return;
    // This also removes the lambda connection below, because this object is its context.
    if (mCoordinator != nullptr)
        disconnect(mCoordinator, nullptr, this, nullptr);
    mCoordinator = coordinator;
    if (mCoordinator == nullptr)
        return;
    connect(mCoordinator, &Look::LookSourceCoordinator::activeLookDescriptorChanged, this,
        &LookManager::onActiveLookDescriptorChanged);
    // An assembled look (the panel's edits) replaces an applied look file: the library lets it go.
    connect(mCoordinator, &Look::LookSourceCoordinator::activeSourceChanged, this, [this](Look::ILookSource* source) {
        if (source != nullptr && Look::isAssemblyId(source->id()))
            clearExternalLook();
    });
}

void LookManager::onActiveLookDescriptorChanged(std::shared_ptr<const LookDescriptor> descriptor)
{
    if (mModel == nullptr || !descriptor)
        return;
    const TargetColorSpaceModel remembered = mModel->targetColorSpaceModel();
    applyBaseLook(std::make_shared<LookDescriptor>(*descriptor));
    if (mModel != nullptr && remembered.isCustom && mModel->lookType() == Types::Qvk4c
        && mModel->targetColorSpaceModel() != remembered) {
        // A custom target survives only if the new look offers it too: a remembered HDR target is
        // restored when it equals the new look's sdr or hdr, else the target that came with the
        // new look stays.
        const auto [sdr, hdr] = LookDescriptorUtils::customDrtColorSpaces(*descriptor);
        if (remembered.colorSpace == sdr || remembered.colorSpace == hdr)
            mModel->setTargetColorSpace(remembered);
    }
    announceModel();
}

void LookManager::onLookTypeChanged(Types::LookType type, Types::ColorSpace sdr, Types::ColorSpace hdr)
{
    if (type != Types::Unknown) {
        emit lookTypeChanged(type, sdr, hdr);
        return;
    }
    // Nothing is forwarded here, because resetLookState emits lookTypeChanged with Unknown itself.
    qDebug() << "Reset look model due to unknown look type.";
    resetLookState();
}
