#pragma once

#include "Core/Look/ILookSource.h"

#include <optional>

namespace DalvQt::Look {

// The custom colour-management look, built only from colour-panel parts: CDL, CMT LUT and the SDR and
// HDR display-rendering LUTs. Available while both display-rendering LUTs are set.
class CcmLookSource : public ILookSource {
    Q_OBJECT

public:
    explicit CcmLookSource(QObject* parent);
    ~CcmLookSource() override;

    QString id() const override;
    QString displayName() const override;
    int order() const override;
    bool isAvailable() const override;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor() const override;

    // Each setter rebuilds the look and emits descriptorChanged (always); the display-rendering ones
    // and loadFromLook then emit availabilityChanged when that changed.
    void setCdl(const DalvLib::Sdk::Cdl& cdl);
    void setCmtLut(const DalvLib::Sdk::Lut3d& lut);
    void clearCmtLut();
    void setDrtSdr(const DalvLib::Sdk::DrtLut& drt);
    void setDrtHdr(const DalvLib::Sdk::DrtLut& drt);
    void clearDrtSdr();
    void clearDrtHdr();
    // Takes the look's custom display-rendering pair and first 3D LUT (as CMT LUT; none clears it),
    // not its CDL. A look without such a pair gives false and changes nothing.
    bool loadFromLook(const DalvLib::Sdk::LookDescriptor& look);

private:
    void rebuild();
    void rebuildAndAnnounce(bool wasAvailable);

    std::optional<DalvLib::Sdk::Cdl> mCdl;
    std::optional<DalvLib::Sdk::Lut3d> mCmtLut;
    std::optional<DalvLib::Sdk::DrtLut> mDrtSdr;
    std::optional<DalvLib::Sdk::DrtLut> mDrtHdr;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> mDescriptor;
};

} // namespace DalvQt::Look
