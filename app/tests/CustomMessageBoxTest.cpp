/*
 * Tests a modal message box through its real widgets: labels, buttons and the check box are found
 * by walking the box's children, then clicked or measured. One table-driven test runs the static
 * one-call functions modally and checks the value they return, while the other tests build a box
 * directly and inspect it without a modal loop. Two lookup helpers serve both kinds of test, and
 * the shared fixture sets up the application before any widget exists. Button positions and label
 * sizes come from the layout, so checks on them run after the box is shown, and checks on removed
 * widgets first flush Qt's deferred deletions.
 */
#include "DialogSupport.h"
#include "StyleSupport.h"

#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Utils/UiHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Sorts by x because findChildren follows the object tree, not the screen, so index 0 is the
// leftmost button. The x values mean something only after the layout has run, which is why tests
// that index into the list show the box first.
QList<QPushButton*> buttonsOf(const QWidget* box)
{
    QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(),
        [](const QPushButton* a, const QPushButton* b) { return a->x() < b->x(); });
    return buttons;
}

// Compares the whole source text, markup included, and returns the first match. The result is null
// when nothing matches, so callers assert on it before use, or expect null to prove that a label
// is gone.
QLabel* labelWithText(const QWidget* parent, const QString& text)
{
    for (QLabel* label : parent->findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

class CustomMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }

    // Has to be the same font as the box's text label: the 600 and 601 pixel texts are measured
    // with it, and another font or size would move them off the wrapping limit.
    static QFont textFont()
    {
        return QFontDatabase::font(QStringLiteral("Roboto"), QStringLiteral("Regular"), scaledFontSize(12));
    }

    // A text of 'n' and 'i' letters whose advance in the box's text font is exactly width pixels.
    static std::optional<QString> textOfWidth(int width)
    {
        // Tries the combinations in order and measures the joined string. With an advance of 7 for
        // 'n' and 3 for 'i', a width of 600 is first met at 69 and 39 letters (483 + 117), and 601
        // at 70 and 37 (490 + 111).
        const QFontMetrics metrics(textFont());
        for (int wide = 0; wide < 120; ++wide) {
            for (int narrow = 0; narrow < 40; ++narrow) {
                const QString text = QString(wide, QLatin1Char('n')) + QString(narrow, QLatin1Char('i'));
                if (metrics.horizontalAdvance(text) == width) {
                    return text;
                }
            }
        }
        // Not every width can be reached in every font, so the caller must check the result before
        // dereferencing it.
        return std::nullopt;
    }
};

enum class Close { Ok, Escape, CloseWindow };

struct StaticCase {
    const char* name;
    int (*function)(QWidget*, const QString&, const QString&);
    // Selects two expectations at once: a danger button is not the default button and carries the
    // isDanger property, while a plain one is the reverse.
    bool danger;
    Close close;
    // The QDialog result code: 1 (Accepted) for OK, 0 (Rejected) for Escape or closing the window.
    int expected;
};

class CustomMessageBoxStatic : public CustomMessageBoxTest, public ::testing::WithParamInterface<StaticCase> {};

TEST_P(CustomMessageBoxStatic, ShowsOneOkButtonAndReportsHowItClosed)
{
    const StaticCase& c = GetParam();
    // Set only once the callback has got past the button count, so a callback that never ran, or
    // that left early, still fails the test at the end.
    bool checked = false;
    const int result = driveModal([&c] { return c.function(nullptr, QStringLiteral("Title"), QStringLiteral("Text")); },
        [&](QWidget* box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("ULVO Dalvren Viewer"));
            const QList<QPushButton*> buttons = buttonsOf(box);
            if (buttons.size() != 1) {
                ADD_FAILURE() << "buttons: " << buttons.size();
                // The box has to be closed before leaving, because the static call waits for it.
                // This is also why the count is not an ASSERT, which would return from the lambda
                // with the box still open.
                static_cast<QDialog*>(box)->reject();
                return;
            }
            QPushButton* ok = buttons.front();
            EXPECT_EQ(ok->text(), QStringLiteral("OK"));
            EXPECT_EQ(ok->isDefault(), !c.danger);
            EXPECT_EQ(ok->property("isDanger").toBool(), c.danger);
            // Drawn by the application style: red for danger, blue for the default button.
            ok->setAttribute(Qt::WA_UnderMouse, false);
            // With the under-mouse flag cleared, a cursor that happens to rest over the button
            // cannot change the sampled colour through a hover state.
            EXPECT_EQ(pixelName(grabWidget(*ok), 6, 6), c.danger ? "#b40000" : "#007fcc");
            checked = true;
            switch (c.close) {
            case Close::Ok:
                QTest::mouseClick(ok, Qt::LeftButton);
                break;
            case Close::Escape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Close::CloseWindow:
                box->close();
                break;
            }
        });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, c.expected);
}

// Each function is run once with OK and at least once with a dismissal. The generator's names
// become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, CustomMessageBoxStatic,
    ::testing::Values(StaticCase{"InformationOk", &CustomMessageBox::information, false, Close::Ok, 1},
        StaticCase{"InformationEscape", &CustomMessageBox::information, false, Close::Escape, 0},
        StaticCase{"WarningOk", &CustomMessageBox::warning, false, Close::Ok, 1},
        StaticCase{"WarningClosed", &CustomMessageBox::warning, false, Close::CloseWindow, 0},
        StaticCase{"CriticalOk", &CustomMessageBox::critical, true, Close::Ok, 1},
        StaticCase{"CriticalEscape", &CustomMessageBox::critical, true, Close::Escape, 0},
        StaticCase{"CriticalClosed", &CustomMessageBox::critical, true, Close::CloseWindow, 0}),
    [](const ::testing::TestParamInfo<StaticCase>& info) { return std::string(info.param.name); });

TEST_F(CustomMessageBoxTest, KeepsTheFirstFourButtons)
{
    CustomMessageBox box(CustomMessageBox::Question, QStringLiteral("Title"), QStringLiteral("Text"), nullptr);
    // The fifth button is one more than the box keeps. It is dropped without disturbing the first
    // four, which stay in the order they were added.
    for (const char* text : {"One", "Two", "Three", "Four", "Five"}) {
        box.addButton(QLatin1String(text), {}, CustomMessageBox::Plain);
    }
    box.show();
    QStringList texts;
    for (QPushButton* button : buttonsOf(&box)) {
        texts << button->text();
    }
    EXPECT_EQ(texts, (QStringList{"One", "Two", "Three", "Four"}));
}

TEST_F(CustomMessageBoxTest, AButtonWithoutHandlerEmitsItsPositionAndLeavesTheBoxOpen)
{
    CustomMessageBox box(CustomMessageBox::Warning, QStringLiteral("Title"), QStringLiteral("Text"), nullptr);
    int handled = 0;
    box.addButton(QStringLiteral("First"), {}, CustomMessageBox::Plain);
    box.addButton(QStringLiteral("Second"), {}, CustomMessageBox::Danger);
    // A button with a handler runs it instead of emitting buttonClicked, so this one must not show
    // up in the spy.
    box.addButton(QStringLiteral("Handled"), [&handled] { ++handled; }, CustomMessageBox::Default);
    QSignalSpy clicked(&box, &CustomMessageBox::buttonClicked);
    box.show();
    const QList<QPushButton*> buttons = buttonsOf(&box);
    ASSERT_EQ(buttons.size(), 3);
    // Clicking position 1 before 0 shows that the signal carries the button's own position, not a
    // click count. Three clicks give the signals 1 and 0 and one handler call.
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_EQ(clicked[0][0].toInt(), 1);
    EXPECT_EQ(clicked[1][0].toInt(), 0);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(box.isVisible());
    // Still the initial result: no click has accepted the box.
    EXPECT_EQ(box.result(), 0);
}

TEST_F(CustomMessageBoxTest, ClearButtonsEmptiesTheRowForNewButtons)
{
    CustomMessageBox box(CustomMessageBox::Information, QStringLiteral("Title"), QStringLiteral("Text"), nullptr);
    // Fills the row to its limit of four, so the second batch fits only if clearing also frees the
    // places.
    for (int i = 0; i < 4; ++i) {
        box.addButton(QString::number(i), {}, CustomMessageBox::Plain);
    }
    box.clearButtons();
    // Deletions requested with deleteLater wait for an event loop, and none runs here. Delivering
    // them by hand keeps the old buttons from still being found as children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.findChildren<QPushButton*>().isEmpty());
    QSignalSpy clicked(&box, &CustomMessageBox::buttonClicked);
    for (int i = 0; i < 4; ++i) {
        box.addButton(QStringLiteral("New %1").arg(i), {}, CustomMessageBox::Plain);
    }
    box.show();
    const QList<QPushButton*> buttons = buttonsOf(&box);
    ASSERT_EQ(buttons.size(), 4);
    QTest::mouseClick(buttons[3], Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 1);
    // Numbering starts again after clearing: the last new button reports 3, not 7.
    EXPECT_EQ(clicked[0][0].toInt(), 3);
}

TEST_F(CustomMessageBoxTest, TextsUpTo600PixelsStayOnOneLine)
{
    const std::optional<QString> exact = textOfWidth(600);
    const std::optional<QString> over = textOfWidth(601);
    // Stops here if the font cannot produce both widths, since the optionals are dereferenced
    // below.
    ASSERT_TRUE(exact && over) << "no text of 600 and 601 pixels in this font";
    CustomMessageBox fits(CustomMessageBox::Information, QStringLiteral("Title"), *exact, nullptr);
    QLabel* fitsLabel = labelWithText(&fits, *exact);
    ASSERT_NE(fitsLabel, nullptr);
    EXPECT_FALSE(fitsLabel->wordWrap());
    // A text that fits keeps Qt's default minimum of 0, so the box can be as narrow as a short
    // text allows.
    EXPECT_EQ(fitsLabel->minimumWidth(), 0);

    CustomMessageBox wraps(CustomMessageBox::Information, QStringLiteral("Title"), *over, nullptr);
    QLabel* wrapsLabel = labelWithText(&wraps, *over);
    ASSERT_NE(wrapsLabel, nullptr);
    EXPECT_TRUE(wrapsLabel->wordWrap());
    // One pixel over the limit switches on wrapping and pins the label to at least 600, which
    // keeps the wrapped text from collapsing into a narrow column.
    EXPECT_EQ(wrapsLabel->minimumWidth(), 600);
}

TEST_F(CustomMessageBoxTest, ALongTextWrapsAtTheTextWidth)
{
    const QString text = QStringLiteral("The clip could not be opened because its index table is cut short. ").repeated(6);
    CustomMessageBox box(CustomMessageBox::Critical, QStringLiteral("Title"), text, nullptr);
    box.show();
    QLabel* label = labelWithText(&box, text);
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    EXPECT_EQ(label->width(), 600);
    // A height of three lines or more proves that the text really wrapped, and was not cut off at
    // the label's width.
    EXPECT_GE(label->height(), 3 * metrics.height());
    EXPECT_LE(box.width(), 1000);
}

// Every wrapped row gets the height its lines need at the width it is given: the box's minimum size
// counts wrapped rows, so a box resized below its content grows instead of clipping rows.
TEST_F(CustomMessageBoxTest, WrappedTextAndBulletRowsGetTheHeightTheirLinesNeed)
{
    const QString body = QStringLiteral("Custom colour management decides the colour space of the outputs and of the "
                                        "recorded metadata from the look file's transforms. ").repeated(4);
    const QString row = QStringLiteral("Each transform must take the camera's encoding as its source; the target is "
                                       "the source of the next one in the chain. ");
    struct Case {
        const char* name;
        QSize resizeTo; // empty: the box's own size
    };
    // The default QSize is invalid (-1 x -1), so the first case skips the resize and keeps the
    // size from adjustSize. The last case asks for far less than the content needs and relies on
    // the box growing.
    for (const Case& c : {Case{"own size", QSize()}, Case{"resized like a help box", QSize(600, 500)},
             Case{"resized too small", QSize(400, 200)}}) {
        CustomMessageBox box(CustomMessageBox::Information, QStringLiteral("Colour management"), body, nullptr);
        box.setListItems({{QString(), row}, {QStringLiteral("Targets"), row.repeated(2)}, {QString(), row.repeated(3)},
            {QString(), row}, {QString(), row.repeated(2)}, {QString(), row}, {QString(), row.repeated(2)}});
        box.setInformativeText(QStringLiteral("Only use it when every department agrees. ").repeated(5));
        box.addButton(QStringLiteral("Ok"), [&box] { box.accept(); }, CustomMessageBox::Default);
        box.adjustSize();
        if (c.resizeTo.isValid())
            box.resize(c.resizeTo);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box)) << c.name;
        // Layout changes are delivered as posted events, so they are processed before any label is
        // measured.
        QApplication::processEvents();
        int wrapped = 0;
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty())
                continue;
            ++wrapped;
            // heightForWidth tells how tall the text is when wrapped at the width the label really
            // got. A smaller height would clip its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << c.name << ": " << label->text().left(40).toStdString() << " at width " << label->width();
            // Maps the label's bottom edge into box coordinates, which catches a label that is
            // tall enough but runs past the lower edge of the box.
            EXPECT_LE(label->mapTo(&box, QPoint(0, label->height())).y(), box.height()) << c.name;
        }
        // The body, the seven row texts and the informative text make nine candidates. The lower
        // bound keeps the loop from passing because its filter skipped nearly everything.
        EXPECT_GE(wrapped, 8) << c.name;
    }
}

TEST_F(CustomMessageBoxTest, WindowTitleIsTheProductNameAndTheTitleGoesIntoTheBox)
{
    CustomMessageBox box(CustomMessageBox::NoIcon, QStringLiteral("Export failed"), QString(), nullptr);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("ULVO Dalvren Viewer"));
    QLabel* title = labelWithText(&box, QStringLiteral("Export failed"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->font().bold());
    EXPECT_TRUE(box.isModal());
    // Constructed without text: a later text is kept out of the layout.
    box.setText(QStringLiteral("Later"));
    box.show();
    // The label still exists and holds the new text, so it is found, but it stays invisible even
    // though the box is shown.
    QLabel* later = labelWithText(&box, QStringLiteral("Later"));
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->isVisible());
}

TEST_F(CustomMessageBoxTest, TheIconFollowsTheType)
{
    struct IconCase {
        CustomMessageBox::Type type;
        // Empty means that the icon label must hold no pixmap.
        std::optional<QStyle::StandardPixmap> pixmap;
    };
    for (const IconCase& c : {IconCase{CustomMessageBox::Information, QStyle::SP_MessageBoxInformation},
             IconCase{CustomMessageBox::Warning, QStyle::SP_MessageBoxWarning},
             IconCase{CustomMessageBox::Critical, QStyle::SP_MessageBoxCritical},
             IconCase{CustomMessageBox::Question, QStyle::SP_MessageBoxQuestion},
             IconCase{CustomMessageBox::NoIcon, std::nullopt},
             // No type of the list, but a value the type holds (its range is 0 to 7).
             IconCase{static_cast<CustomMessageBox::Type>(7), std::nullopt}}) {
        CustomMessageBox box(c.type, QStringLiteral("Title"), QStringLiteral("Text"), nullptr);
        const QLabel* icon = nullptr;
        for (const QLabel* label : box.findChildren<QLabel*>()) {
            // The icon label is recognised by its traits: no text and a fixed horizontal size
            // policy. If several labels matched, the last would be used, so another label of this
            // kind in the box would mislead the test.
            if (label->text().isEmpty() && label->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) {
                icon = label;
            }
        }
        ASSERT_NE(icon, nullptr);
        const QPixmap shown = icon->pixmap();
        if (!c.pixmap) {
            EXPECT_TRUE(shown.isNull()) << c.type;
            continue;
        }
        // Compared as images because QPixmap has no usable equality operator. The expected icon is
        // rendered at the same 64 x 64 size, mode and state, or the pixels would differ.
        const QImage expected = QApplication::style()
                                    ->standardIcon(*c.pixmap)
                                    .pixmap(QSize(64, 64), QIcon::Normal, QIcon::Off)
                                    .toImage();
        EXPECT_EQ(shown.toImage(), expected) << c.type;
    }
}

TEST_F(CustomMessageBoxTest, BulletRowsShowWhatIsGivenAndAreReplaced)
{
    CustomMessageBox box(CustomMessageBox::Information, QStringLiteral("Title"), QStringLiteral("Text"), nullptr);
    box.setListItems({{QStringLiteral("Old title"), QStringLiteral("Old text")}});
    // The second call replaces the first list instead of adding to it. Its rows each leave out one
    // part, which must not produce an empty label.
    box.setListItems({{QString(), QStringLiteral("Only text")}, {QStringLiteral("Only title"), QString()}});
    box.show();
    // Flushes the replaced row's pending deletion, otherwise its labels could still be found
    // below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(labelWithText(&box, QStringLiteral("Old title")), nullptr);
    EXPECT_EQ(labelWithText(&box, QStringLiteral("Old text")), nullptr);
    int bullets = 0;
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == QString(QChar(0x2022))) {
            ++bullets;
            // Each row holds its bullet and exactly one other label.
            EXPECT_EQ(label->parentWidget()->findChildren<QLabel*>().size(), 2);
        }
    }
    EXPECT_EQ(bullets, 2);
    QLabel* onlyText = labelWithText(&box, QStringLiteral("Only text"));
    QLabel* onlyTitle = labelWithText(&box, QStringLiteral("Only title"));
    ASSERT_NE(onlyText, nullptr);
    ASSERT_NE(onlyTitle, nullptr);
    EXPECT_TRUE(onlyText->isVisible());
    EXPECT_TRUE(onlyText->wordWrap());
    EXPECT_FALSE(onlyText->font().bold());
    EXPECT_EQ(onlyTitle->font().weight(), QFont::Bold);
}

TEST_F(CustomMessageBoxTest, ALinkInTheInformativeTextIsReportedNotOpened)
{
    CustomMessageBox box(CustomMessageBox::Question, QStringLiteral("Title"), QStringLiteral("Text"), nullptr);
    box.setInformativeText(QStringLiteral("<a href=\"privacy_addendum\">Read the privacy addendum</a>"));
    QSignalSpy links(&box, &CustomMessageBox::footerLinkClicked);
    box.show();
    QLabel* informative = nullptr;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        // text() returns the source with its markup, so the href can be searched for although it
        // is not displayed.
        if (label->text().contains(QStringLiteral("privacy_addendum"))) {
            informative = label;
        }
    }
    ASSERT_NE(informative, nullptr);
    EXPECT_TRUE(informative->isVisible());
    EXPECT_FALSE(informative->openExternalLinks());
    // Ten pixels in from the left at mid-height falls on the link's words, since the text starts
    // with the link. A click beside it would activate nothing.
    const QPoint onLink(informative->contentsRect().left() + 10, informative->contentsRect().center().y());
    QTest::mouseClick(informative, Qt::LeftButton, {}, onLink);
    ASSERT_EQ(links.size(), 1);
    // The signal passes on the href exactly as written, so the receiver can use it as a key and
    // need not treat it as a web address.
    EXPECT_EQ(links[0][0].toString(), QStringLiteral("privacy_addendum"));
}

TEST_F(CustomMessageBoxTest, TheFooterCheckBoxReportsItsState)
{
    CustomMessageBox box(CustomMessageBox::Question, QStringLiteral("Title"), QStringLiteral("Text"), nullptr);
    // The check box is a child from construction on, but stays hidden until setFooterCheckBox
    // gives it a text.
    QCheckBox* check = box.findChild<QCheckBox*>();
    ASSERT_NE(check, nullptr);
    box.show();
    EXPECT_FALSE(check->isVisible());
    // The spy is attached before the check box is set up, because setting it to checked already
    // emits the signal.
    QSignalSpy toggled(&box, &CustomMessageBox::footerCheckBoxToggled);
    box.setFooterCheckBox(QStringLiteral("Do not ask again"), true);
    EXPECT_TRUE(check->isVisible());
    EXPECT_EQ(check->text(), QStringLiteral("Do not ask again"));
    EXPECT_TRUE(box.isFooterCheckBoxChecked());
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_FALSE(box.isFooterCheckBoxChecked());
    // The first emission comes from setting the box to checked, the second from the click that
    // unchecks it, so entry 1 carries false.
    ASSERT_EQ(toggled.size(), 2);
    EXPECT_FALSE(toggled[1][0].toBool());
}

} // namespace
