#include "TestHome.h"

#include "Presentation/AppSettings/ViewerAppSettingsWidget.h"
#include "Presentation/Overlays/OverlayMenu.h"
#include "Presentation/Overlays/OverlayModel.h"
#include "Presentation/Overlays/ProbePanel.h"
#include "Utils/AppPaths.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

#include <gtest/gtest.h>

namespace {

// The [Overlays] section of the settings file as Python's configparser reads it: key -> raw value.
QJsonObject overlaysSection()
{
    static const char* const kScript = R"(
import configparser, json, sys
parser = configparser.RawConfigParser()
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    parser.read_file(f)
print(json.dumps(dict(parser["Overlays"]) if parser.has_section("Overlays") else {}))
)";
    QProcess python;
    python.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
        {QStringLiteral("-c"), QString::fromLatin1(kScript), AppPaths::settingsFilePath()});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

class OverlayMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            GTEST_SKIP() << "python3 is needed to read the settings file back";
        QDir().mkpath(QFileInfo(AppPaths::settingsFilePath()).absolutePath());
    }

    // A model and its menu as the application starts them, from the settings file.
    struct Menu {
        OverlayModel model;
        QAction info{QStringLiteral("info")};
        QAction lines{QStringLiteral("lines")};
        OverlayMenu menu{&model, &info, &lines, nullptr};

        QAction* action(const char* name, const QString& data = QString()) const
        {
            for (QAction* a : menu.findChildren<QAction*>(QString::fromLatin1(name)))
                if (data.isEmpty() || a->data().toString() == data)
                    return a;
            return nullptr;
        }
    };

    TestHome home;
};

// Each choice of the menu is in the settings file at once, and a menu started afterwards shows it chosen.
TEST_F(OverlayMenuTest, ChoicesAreKeptInTheSettingsAndShownAtTheNextStart)
{
    struct Choice {
        const char* action;
        const char* data; // the mask key or opacity percent; empty for a toggle
        const char* key;
        const char* stored;
    };
    const Choice choices[] = {
        {"ActionSafeAction", "", "actionSafe", "true"},
        {"TitleSafeAction", "", "titleSafe", "true"},
        {"CentreCrossAction", "", "centreCross", "true"},
        {"AspectMaskAction", "1.85", "aspectMask", "1.85"},
        {"MaskOpacityAction", "50", "maskOpacity", "0.5"},
        {"ZebrasAction", "", "zebras", "true"},
        {"ZebraBandAction", "", "zebraBand", "true"},
        {"FalseColourAction", "", "falseColour", "true"},
    };
    {
        Menu first;
        for (const Choice& c : choices) {
            SCOPED_TRACE(c.action);
            QAction* action = first.action(c.action, QString::fromLatin1(c.data));
            ASSERT_NE(action, nullptr);
            EXPECT_FALSE(action->isChecked());
            action->trigger();
            EXPECT_EQ(overlaysSection().value(QLatin1String(c.key)).toString(), QLatin1String(c.stored));
        }
    }
    Menu next;
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.action);
        QAction* action = next.action(c.action, QString::fromLatin1(c.data));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isChecked());
    }
    EXPECT_FALSE(next.action("AspectMaskNone")->isChecked());
    EXPECT_FALSE(next.action("MaskOpacityAction", QStringLiteral("75"))->isChecked());
    EXPECT_EQ(next.model.settings().aspectMask, QStringLiteral("1.85"));
    EXPECT_DOUBLE_EQ(next.model.settings().maskOpacity, 0.5);
    // The probe is a tool of the moment, not a setting.
    next.menu.probeAction()->trigger();
    EXPECT_FALSE(overlaysSection().contains(QStringLiteral("probe")));
}

// Values a settings file may hold that the menu never writes start as the defaults.
TEST_F(OverlayMenuTest, StoredValuesOutOfRangeStartAsTheDefaults)
{
    QFile file(AppPaths::settingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Overlays]\naspectMask=../../etc\nmaskOpacity=7\nzebraHigh=nan\nzebraBandCentre=abc\n"
               "zebraBandHalfWidth=-0.2\n");
    file.close();
    const OverlaySettings loaded = OverlaySettings::load();
    const OverlaySettings defaults;
    EXPECT_EQ(loaded, defaults);
    Menu menu;
    EXPECT_TRUE(menu.action("AspectMaskNone")->isChecked());
    EXPECT_TRUE(menu.action("MaskOpacityAction", QStringLiteral("75"))->isChecked());
}

// Zebra levels set in Preferences reach the file at once and the viewer's model when it reloads them; a choice in
// the menu afterwards keeps them.
TEST_F(OverlayMenuTest, PreferencesZebraLevelsReachTheModelAndStay)
{
    Menu menu;
    ViewerAppSettingsWidget preferences;
    struct Level {
        const char* box;
        double percent;
        const char* key;
        const char* stored;
    };
    const Level levels[] = {{"ZebraLevelBox", 90.0, "zebraHigh", "0.9"},
        {"ZebraBandCentreBox", 60.0, "zebraBandCentre", "0.6"}, {"ZebraBandWidthBox", 2.5, "zebraBandHalfWidth", "0.025"}};
    for (const Level& l : levels) {
        SCOPED_TRACE(l.box);
        auto* box = preferences.findChild<QDoubleSpinBox*>(QString::fromLatin1(l.box));
        ASSERT_NE(box, nullptr);
        box->setValue(l.percent);
        EXPECT_EQ(overlaysSection().value(QLatin1String(l.key)).toString(), QLatin1String(l.stored));
    }
    menu.model.reloadLevels();
    EXPECT_DOUBLE_EQ(menu.model.settings().zebraHigh, 0.9);
    EXPECT_DOUBLE_EQ(menu.model.settings().zebraBandCentre, 0.6);
    EXPECT_DOUBLE_EQ(menu.model.settings().zebraBandHalfWidth, 0.025);
    menu.action("ZebrasAction")->trigger();
    const QJsonObject stored = overlaysSection();
    EXPECT_EQ(stored.value(QStringLiteral("zebras")).toString(), QStringLiteral("true"));
    EXPECT_EQ(stored.value(QStringLiteral("zebraHigh")).toString(), QStringLiteral("0.9"));
    // A Preferences widget opened again shows the stored levels.
    ViewerAppSettingsWidget again;
    EXPECT_DOUBLE_EQ(again.findChild<QDoubleSpinBox*>(QStringLiteral("ZebraLevelBox"))->value(), 90.0);
}

// The probe's read-out is accessible text, and Copy puts exactly that text on the clipboard; cleared, there is
// nothing to copy.
TEST(ProbePanelTest, CopyPutsTheReadOutOnTheClipboard)
{
    ensureApplication();
    ProbePanel panel;
    auto* copy = panel.findChild<QPushButton*>(QStringLiteral("ProbeCopyButton"));
    auto* text = panel.findChild<QLabel*>(QStringLiteral("ProbeText"));
    ASSERT_TRUE(copy && text);
    EXPECT_FALSE(copy->isEnabled());
    ProbeReading reading;
    reading.valid = true;
    reading.request.imageArea = QRect(6, 17, 1, 1);
    reading.request.clipArea = QRect(12, 34, 1, 1);
    reading.shown.pixels = 1;
    reading.shown.mean = reading.shown.min = reading.shown.max = {0.0, 1.0, 0.5};
    panel.showReading(reading);
    ASSERT_TRUE(copy->isEnabled());
    EXPECT_TRUE(panel.text().startsWith(QStringLiteral("Pixel 12, 34 (clip)"))) << panel.text().toStdString();
    EXPECT_EQ(text->accessibleDescription(), panel.text());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), panel.text());
    panel.clearReading();
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(text->accessibleDescription(), panel.text()) << "a screen reader would still read the old values";
}


// Readings of other shapes in turn (a pixel, an area, a pixel with its log figures, a value grown by a digit):
// the read-out is never cut, as tall and wide as its text needs each time; cleared, the hint wraps to the panel.
TEST(ProbePanelTest, EveryReadOutHasTheRoomItsTextNeeds)
{
    ensureApplication();
    ProbePanel panel;
    panel.resize(200, 120);
    panel.show();
    auto* text = panel.findChild<QLabel*>(QStringLiteral("ProbeText"));
    ASSERT_TRUE(text);
    const auto pixel = [](int x, double value, bool log) {
        ProbeReading reading;
        reading.valid = true;
        reading.request.clipArea = QRect(x, 34, 1, 1);
        reading.shown.pixels = 1;
        reading.shown.mean = reading.shown.min = reading.shown.max = {value, 1.0, 0.5};
        if (log) {
            DalvAnalysis::LogStatistics figures;
            figures.code[0].mean = value;
            figures.linear[0].mean = value * 40;
            figures.stops.mean = value * 10 - 2;
            figures.pixels = 1;
            reading.log = figures;
            reading.logCurve = QStringLiteral("Tonra4");
        }
        return reading;
    };
    ProbeReading area = pixel(12, 0.25, true);
    area.request.area = true;
    area.request.clipArea = QRect(12, 34, 40, 30);
    area.shown.pixels = 1200;
    const std::vector<std::pair<const char*, ProbeReading>> readings = {{"pixel", pixel(12, 0.0, false)},
        {"area", area}, {"pixel with log figures", pixel(12, 0.5, true)}, {"the same, other digits", pixel(34, 0.75, true)},
        {"a coordinate a digit longer", pixel(1234, 0.75, true)}, {"a float a digit longer", pixel(1234, 12.5, true)},
        {"back to a plain pixel", pixel(7, 0.1, false)}};
    for (const auto& [name, reading] : readings) {
        SCOPED_TRACE(name);
        panel.showReading(reading);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The text's own extent in the label's font, as the font measures it.
        const QSize needed = QFontMetrics(text->font()).size(0, ProbePanel::format(reading));
        EXPECT_EQ(text->text(), ProbePanel::format(reading));
        EXPECT_GE(text->width(), needed.width());
        EXPECT_GE(text->height(), needed.height());
        EXPECT_TRUE(panel.rect().contains(text->geometry())) << "the panel cuts the read-out";
    }
    panel.clearReading();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_LE(text->width(), panel.width()) << "the hint is not wrapped to the panel";
}

} // namespace
