/*
 * Routes looks into the sources that the coordinator chooses from. A clip refresh fills or empties
 * the clip source, a library selection fills the source with the matching id, and each then asks
 * the coordinator to activate something. A failed read takes the same path as a deselection, which
 * falls back to the clip or the assembly.
 */
#include "Managers/LookSourceManager.h"

#include "BoundaryLayer/ISdkAdapter.h"
#include "Core/Look/BasicLookSource.h"
#include "Core/Look/CcmLookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/Look/UlvoLookSource.h"

namespace {
// librarySource compares against the two library ids and setActiveSource receives them, so callers
// must pass exactly these strings.
const QString kClipId = QStringLiteral("clip");
const QString kMyLooksId = QStringLiteral("my-looks");
const QString kUlvoLooksId = QStringLiteral("ulvo-looks");
} // namespace

using namespace DalvQt::Look;

LookSourceManager::LookSourceManager(DalvQt::ISdkAdapter* sdk, QObject* parent)
    : QObject(parent)
    , mSdk(sdk)
    , mCoordinator(new LookSourceCoordinator(this))
    , mClipSource(new BasicLookSource(kClipId, tr("Clip"), 0, this))
    , mUlvoSource(new UlvoLookSource(sdk, this))
    , mCcmSource(new CcmLookSource(this))
    , mMyLooksSource(new BasicLookSource(kMyLooksId, tr("My Looks"), 10, this))
    , mUlvoLooksSource(new BasicLookSource(kUlvoLooksId, tr("Ulvo Looks"), 11, this))
{
    mCoordinator->addSource(mClipSource);
    mCoordinator->addSource(mUlvoSource);
    mCoordinator->addSource(mCcmSource);
    mCoordinator->addSource(mMyLooksSource);
    mCoordinator->addSource(mUlvoLooksSource);
}

LookSourceManager::~LookSourceManager() = default;

void LookSourceManager::onTonraChanged(DalvQt::Types::ColorSpace tonra)
{
    mUlvoSource->setTonra(tonra);
}

void LookSourceManager::onClipDescriptorRefreshed(
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor, bool hasEmbeddedLook)
{
    // The source is updated before the activation, so the coordinator decides on the new clip's
    // state and not on the previous one's.
    mClipSource->setDescriptor(hasEmbeddedLook ? std::move(descriptor) : nullptr);
    mCoordinator->activateClipOrAssembly(hasEmbeddedLook);
}

BasicLookSource* LookSourceManager::librarySource(const QString& libraryId) const
{
    if (libraryId == kUlvoLooksId)
        return mUlvoLooksSource;
    if (libraryId == kMyLooksId)
        return mMyLooksSource;
    return nullptr;
}

void LookSourceManager::onLibraryLookSelected(QString libraryId, QString filePath)
{
    // A file that does not parse is passed on as null, which onLibraryLookRead turns into a
    // deselection.
    auto parsed = mSdk->loadLookFile(filePath);
    onLibraryLookRead(libraryId, filePath,
        parsed ? std::make_shared<const DalvLib::Sdk::LookDescriptor>(std::move(*parsed)) : nullptr);
}

void LookSourceManager::onLibraryLookRead(
    QString libraryId, QString /*filePath*/, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look)
{
    if (!look) {
        onLibraryLookDeselected(libraryId);
        return;
    }
    // An unknown id changes nothing: the active source stays active.
    BasicLookSource* source = librarySource(libraryId);
    if (source == nullptr)
        return;
    // The descriptor goes in first; activating earlier would make the source active with its
    // previous look.
    source->setDescriptor(std::move(look));
    mCoordinator->setActiveSource(libraryId);
}

void LookSourceManager::onLibraryLookDeselected(QString libraryId)
{
    if (libraryId.isEmpty()) {
        mMyLooksSource->setDescriptor(nullptr);
        mUlvoLooksSource->setDescriptor(nullptr);
    } else if (BasicLookSource* source = librarySource(libraryId)) {
        source->setDescriptor(nullptr);
    }
    // Runs for an unknown id as well; only the clearing above depends on the id.
    mCoordinator->activateClipOrAssembly(mClipSource->isAvailable());
}
