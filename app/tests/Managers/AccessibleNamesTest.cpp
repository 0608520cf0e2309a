#include "Managers/FakeApplicationBuilder.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Buttons that show only an icon carry their tool tip as their accessible name, so screen readers and
// tests find them by what the user reads.
TEST(AccessibleNames, EveryIconButtonOfTheMainWindowIsNamedByItsToolTip)
{
    TestHome home;
    ensureApplication();
    AppSettings::setLastWelcomeVersion(QLatin1String(AppPaths::kVersion));
    DalvMainWindow window;
    auto builder = std::make_unique<FakeApplicationBuilder>();
    builder->build();
    builder->setup(&window);

    QStringList named;
    int iconButtons = 0;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty() || button->toolTip().isEmpty()) {
            continue;
        }
        ++iconButtons;
        EXPECT_EQ(button->accessibleName(), button->toolTip())
            << button->metaObject()->className() << " " << button->objectName().toStdString() << " under "
            << (button->parentWidget() != nullptr ? button->parentWidget()->metaObject()->className() : "");
        named << button->accessibleName();
    }
    EXPECT_GT(iconButtons, 10);
    // The dock title bars, the metadata export and the reset buttons among them.
    for (const char* name : {"Export Metadata", "Undock", "Close", "Reset", "Reset to clip settings"}) {
        EXPECT_TRUE(named.contains(QLatin1String(name))) << name;
    }
    builder.reset();
}

} // namespace
