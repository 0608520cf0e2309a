#pragma once

#include "Core/Look/ILookSource.h"
#include "Core/Look/Types.h"

#include <optional>

namespace DalvQt {
class ISdkAdapter;
}

namespace DalvQt::Look {

// The maker's colour-management look of the active clip, assembled from its Tonra encoding and the
// colour panel's CDL, CMT LUT and intensity. Always available; no look before the first setTonra.
class UlvoLookSource : public ILookSource {
    Q_OBJECT

public:
    UlvoLookSource(ISdkAdapter* sdk, QObject* parent);
    ~UlvoLookSource() override;

    QString id() const override;
    QString displayName() const override;
    int order() const override;
    bool isAvailable() const override;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor() const override;

    // Builds the default look for the tonra; emits nothing. When the render chain has no input look
    // (Tonra encodings other than Tonra4) a warning is logged and the source has no look.
    void setTonra(DalvQt::Types::ColorSpace tonra);
    // Rebuilds the default look keeping the CDL values; keeps the current look when it cannot be built.
    void resetToDefaultLut();
    void setCdl(const DalvLib::Sdk::Cdl& cdl);
    // The LUT replaces the first 3D LUT or goes before the first colour-space transform. target is the
    // colour space the LUT ends in (CS_Undefined: as the look's LUT did). A log target retargets a Tonra4
    // look; a display target makes the look end in the LUT. On other encodings a log LUT ends in the
    // clip's encoding.
    void setLut3d(const DalvLib::Sdk::Lut3d& lut, DalvQt::Types::ColorSpace target);
    // Strength of the CMT LUT; used on Tonra4 only.
    void setIntensity(std::optional<float> intensity);

private:
    std::optional<DalvLib::Sdk::LookDescriptor> buildBaseLook() const;
    void applyIntensity(DalvLib::Sdk::LookDescriptor& look) const;

    ISdkAdapter* mSdk;
    DalvQt::Types::ColorSpace mTonra = DalvQt::Types::CS_Undefined;
    std::optional<float> mIntensity;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> mDescriptor;
};

} // namespace DalvQt::Look
