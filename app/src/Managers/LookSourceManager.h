#pragma once

#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QObject>
#include <QString>

#include <memory>

namespace DalvQt {
class ISdkAdapter;
namespace Look {
class BasicLookSource;
class CcmLookSource;
class LookSourceCoordinator;
class UlvoLookSource;
} // namespace Look
} // namespace DalvQt

// Creates the look sources and their coordinator, puts the clip's look and the selected library looks
// into their sources and activates sources. The adapter is not owned; sources and coordinator are
// children. GUI thread.
class LookSourceManager : public QObject {
    Q_OBJECT

public:
    LookSourceManager(DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);
    ~LookSourceManager() override;

    DalvQt::Look::LookSourceCoordinator* coordinator() const { return mCoordinator; }
    DalvQt::Look::UlvoLookSource* ulvoLookSource() const { return mUlvoSource; }
    DalvQt::Look::CcmLookSource* ccmLookSource() const { return mCcmSource; }
    DalvQt::Look::BasicLookSource* clipLookSource() const { return mClipSource; }
    DalvQt::Look::BasicLookSource* myLooksSource() const { return mMyLooksSource; }
    DalvQt::Look::BasicLookSource* ulvoLooksSource() const { return mUlvoLooksSource; }

public slots:
    void onTonraChanged(DalvQt::Types::ColorSpace tonra);
    void onClipDescriptorRefreshed(std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor, bool hasEmbeddedLook);
    // A look file that cannot be parsed deselects the library instead.
    void onLibraryLookSelected(QString libraryId, QString filePath);
    // The same for a look file read off the GUI thread; null: it did not read as a look.
    void onLibraryLookRead(
        QString libraryId, QString filePath, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look);
    // An empty id clears both libraries.
    void onLibraryLookDeselected(QString libraryId);

private:
    DalvQt::Look::BasicLookSource* librarySource(const QString& libraryId) const;

    DalvQt::ISdkAdapter* mSdk;
    DalvQt::Look::LookSourceCoordinator* mCoordinator;
    DalvQt::Look::BasicLookSource* mClipSource;
    DalvQt::Look::UlvoLookSource* mUlvoSource;
    DalvQt::Look::CcmLookSource* mCcmSource;
    DalvQt::Look::BasicLookSource* mMyLooksSource;
    DalvQt::Look::BasicLookSource* mUlvoLooksSource;
};
