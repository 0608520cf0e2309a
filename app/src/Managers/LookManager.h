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
}
namespace DalvQt::Look {
class LookSourceCoordinator;
}

// The look of the active clip: its look model, the viewer's target colour space and look files applied
// on top. The adapter is not owned. Lives on the GUI thread.
class LookManager : public QObject {
    Q_OBJECT
public:
    explicit LookManager(DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);
    ~LookManager() override;

signals:
    void lookModelUpdated(const LookModel* lookModel);
    void updateViewerColorSpaceModel(TargetColorSpaceModel targetColorSpaceModel);
    void applyLookChanged(bool apply);
    void lookTypeChanged(DalvQt::Types::LookType type, DalvQt::Types::ColorSpace sdr = DalvQt::Types::CS_Undefined,
        DalvQt::Types::ColorSpace hdr = DalvQt::Types::CS_Undefined);
    void externalLookChanged(bool hasExternalLook);
    void clipDescriptorRefreshed(std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor, bool hasEmbeddedLook);

public slots:
    void onViewerColorSpaceChanged(TargetColorSpaceModel targetColorSpaceModel);
    void onApplyLookFileRequested(QString filePath);
    void onResetToEmbeddedLookRequested();
    void onActiveClipInfoChanged(const IClipInfo* activeClipInfo);
    void onTonraChanged(DalvQt::Types::ColorSpace tonra);
    void onLookAppliedChanged(bool lookApplied);
    void setLookSourceCoordinator(DalvQt::Look::LookSourceCoordinator* coordinator);

private:
    DalvQt::ISdkAdapter* mSdk;
    DalvQt::Look::LookSourceCoordinator* mCoordinator = nullptr;
};
