#pragma once

#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QObject>
#include <QString>

#include <memory>

namespace DalvQt {
class ISdkAdapter;
}
namespace DalvQt::Look {
class CcmLookSource;
class LookSourceCoordinator;
class UlvoLookSource;
} // namespace DalvQt::Look

// Owns the look-source coordinator and the look sources; the accessors' objects stay its children.
// The adapter is not owned. Lives on the GUI thread.
class LookSourceManager : public QObject {
    Q_OBJECT
public:
    explicit LookSourceManager(DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);
    ~LookSourceManager() override;

    DalvQt::Look::LookSourceCoordinator* coordinator() const { return mCoordinator; }
    DalvQt::Look::UlvoLookSource* ulvoLookSource() const { return mUlvoLookSource; }
    DalvQt::Look::CcmLookSource* ccmLookSource() const { return mCcmLookSource; }

public slots:
    void onTonraChanged(DalvQt::Types::ColorSpace tonra);
    void onClipDescriptorRefreshed(std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor, bool hasEmbeddedLook);
    void onLibraryLookSelected(QString libraryId, QString filePath);
    void onLibraryLookDeselected(QString libraryId);

private:
    DalvQt::ISdkAdapter* mSdk;
    DalvQt::Look::LookSourceCoordinator* mCoordinator;
    DalvQt::Look::UlvoLookSource* mUlvoLookSource;
    DalvQt::Look::CcmLookSource* mCcmLookSource;
};
