/*
 * Builds the managers with a fake application builder, connects them to a real main window, then
 * reads the builder's recorded wirings to check which manager classes receive two clip manager
 * signals and in what order. The comparison uses the records alone, so no signal has to be
 * emitted.
 */
#include "Managers/ClipManager.h"
#include "Managers/FakeApplicationBuilder.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

namespace {

// The receivers' classes of one clip manager signal, in the order setup connected them (the order Qt
// calls them in).
QStringList receiversOf(const IApplicationBuilder& builder, const QMetaMethod& signal)
{
    QStringList classes;
    // Senders match by type, not by instance. The name comes from the receiver's runtime
    // meta-object, and a receiver wired twice is listed twice.
    for (const auto& wiring : builder.wirings())
        if (qobject_cast<const ClipManager*>(wiring.sender) != nullptr && wiring.signal == signal)
            classes << QString::fromLatin1(wiring.receiver->metaObject()->className());
    return classes;
}

TEST(ManagerWiring, TheActiveClipAndTheTonraReachTheManagersInTheOrderTheLookCodeNeeds)
{
    TestHome home;
    ensureApplication();
    AppSettings::setLastWelcomeVersion(QLatin1String(AppPaths::kVersion));
    DalvMainWindow window;
    auto builder = std::make_unique<FakeApplicationBuilder>();
    builder->build();
    builder->setup(&window);
    // The whole list is compared, so an added, missing or reordered receiver fails. LookManager
    // comes second here but last for tonraChanged.
    EXPECT_EQ(receiversOf(*builder, QMetaMethod::fromSignal(&ClipManager::activeClipInfoChanged)),
        (QStringList{"MetadataManager", "LookManager", "RenderManager", "ColorPanelManager", "ViewerManager",
            "LookLibraryManager", "AudioManager", "ScopesManager"}));
    EXPECT_EQ(receiversOf(*builder, QMetaMethod::fromSignal(&ClipManager::tonraChanged)),
        (QStringList{"LookSourceManager", "LookLibraryManager", "ColorPanelManager", "LookManager"}));
    // receiversOf ignores the connection handle, so a failed connect would still be listed there;
    // this loop catches it, for every sender.
    for (const auto& wiring : builder->wirings())
        EXPECT_TRUE(static_cast<bool>(wiring.connection)) << wiring.slot.constData();
    builder.reset();
}

} // namespace
