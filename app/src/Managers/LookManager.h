#pragma once

#include "Core/Look/TargetColorSpaceModel.h"
#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QObject>
#include <QString>

#include <memory>

class IClipInfo;
class LookModel;

namespace DalvQt {
class ISdkAdapter;
namespace Look {
class LookSourceCoordinator;
}
} // namespace DalvQt

// Owns the look model of the active clip and decides its base look: the clip's own look, a look file the
// user applied, or the active look source's look; follows Tonra changes and the viewer's colour-space and
// apply-look choices, and announces every change with lookModelUpdated. The adapter and the coordinator
// are not owned. GUI thread; every connection is direct.
class LookManager : public QObject {
    Q_OBJECT

public:
    LookManager(DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);
    ~LookManager() override;

    const LookModel* lookModel() const { return mModel; }
    bool hasExternalLook() const { return mExternalLook; }
    std::shared_ptr<DalvLib::Sdk::LookDescriptor> clipLook() const { return mClipLook; }

signals:
    // Null: no look.
    void lookModelUpdated(const LookModel* lookModel);
    void updateViewerColorSpaceModel(TargetColorSpaceModel targetColorSpaceModel);
    void applyLookChanged(bool apply);
    void lookTypeChanged(DalvQt::Types::LookType type, DalvQt::Types::ColorSpace sdr = DalvQt::Types::CS_Undefined,
        DalvQt::Types::ColorSpace hdr = DalvQt::Types::CS_Undefined);
    void externalLookChanged(bool hasExternalLook);
    void clipDescriptorRefreshed(std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor, bool hasEmbeddedLook);

public slots:
    void onViewerColorSpaceChanged(TargetColorSpaceModel targetColorSpaceModel);
    // Reads the file on the caller's thread; onLookFileRead takes a look already read.
    void onApplyLookFileRequested(QString filePath);
    // A look file read off the GUI thread, applied as onApplyLookFileRequested would; null: it did not
    // read as a look.
    void onLookFileRead(QString filePath, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look);
    void onResetToEmbeddedLookRequested();
    // A clip whose input look cannot be read gets no clip look and no model (warning).
    void onActiveClipInfoChanged(const IClipInfo* activeClipInfo);
    void onTonraChanged(DalvQt::Types::ColorSpace tonra);
    // A look type that cannot be applied or removed keeps the model as it is (warning).
    void onLookAppliedChanged(bool lookApplied);
    void setLookSourceCoordinator(DalvQt::Look::LookSourceCoordinator* coordinator);
    void onActiveLookDescriptorChanged(std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor);
    void onLookTypeChanged(DalvQt::Types::LookType type, DalvQt::Types::ColorSpace sdr = DalvQt::Types::CS_Undefined,
        DalvQt::Types::ColorSpace hdr = DalvQt::Types::CS_Undefined);

private:
    void resetLookState();
    void ensureModel();
    void applyBaseLook(std::shared_ptr<DalvLib::Sdk::LookDescriptor> look);
    void rebuildFromClip();
    void announceModel();
    void clearExternalLook();

    LookModel* mModel = nullptr;
    const IClipInfo* mActiveClip = nullptr;
    DalvQt::ISdkAdapter* mSdk;
    DalvQt::Look::LookSourceCoordinator* mCoordinator = nullptr;
    bool mExternalLook = false;
    DalvQt::Types::ColorSpace mTonra = DalvQt::Types::CS_Undefined;
    std::shared_ptr<DalvLib::Sdk::LookDescriptor> mClipLook;
};
