#pragma once

#include "Core/Look/TargetColorSpaceModel.h"
#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QObject>

#include <memory>

// The active clip's look as the render chain receives it: derived from the base look, the viewer's
// target colour space and the apply-look flag. A descriptor handed out by lookDescriptor() is never
// changed afterwards (every derivation works on a copy), so it may be read on other threads. GUI thread.
class LookModel : public QObject {
    Q_OBJECT

public:
    explicit LookModel(QObject* parent = nullptr);
    ~LookModel() override;

    // Makes the look (not null) the base look; the effective look becomes it, the apply-look flag
    // follows its type. A null look is refused with a warning.
    void setBaseLook(std::shared_ptr<DalvLib::Sdk::LookDescriptor> look);
    // Stores the target and derives the effective look. Throws DalvQtErrorValue (INVALID_STATE) before
    // the first setBaseLook.
    void setTargetColorSpace(const TargetColorSpaceModel& target);
    // Switches between the base look and the colour-space-only default look. Throws DalvQtErrorValue
    // (INVALID_STATE) for looks that cannot be applied.
    void setApplyLook(bool apply);

    // The effective look, shared; empty means no look.
    std::shared_ptr<DalvLib::Sdk::LookDescriptor> lookDescriptor() const;
    TargetColorSpaceModel targetColorSpaceModel() const;
    DalvQt::Types::LookType lookType() const;

    // Makes the given descriptor the effective look as it is; for tests of the look's consumers.
    void setLookDescriptorForTesting(std::shared_ptr<DalvLib::Sdk::LookDescriptor> look);

signals:
    // Declared for listeners; the model itself never emits it.
    void sourceColorSpaceChanged(DalvQt::Types::ColorSpace colorSpace);
    void targetColorSpaceChanged(TargetColorSpaceModel targetColorSpaceModel);
    void applyLookChanged(bool apply);
    void lookTypeChanged(DalvQt::Types::LookType type, DalvQt::Types::ColorSpace sdr = DalvQt::Types::CS_Undefined,
        DalvQt::Types::ColorSpace hdr = DalvQt::Types::CS_Undefined);

private:
    void setEffectiveLook(std::shared_ptr<DalvLib::Sdk::LookDescriptor> look);
    void storeApplyLook(bool apply);
    void useColorTransformOnly(DalvQt::Types::ColorSpace target);

    TargetColorSpaceModel mTarget;
    DalvQt::Types::LookType mLookType = DalvQt::Types::Unknown;
    std::shared_ptr<DalvLib::Sdk::LookDescriptor> mBaseLook;
    std::shared_ptr<DalvLib::Sdk::LookDescriptor> mEffectiveLook;
    std::shared_ptr<DalvLib::Sdk::LookDescriptor> mDefaultLook;
    bool mApplyLook = false;
};
