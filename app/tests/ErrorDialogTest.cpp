/*
 * Checks the error dialog's contents, its size limits and the results it returns. The labels are
 * found by object name, so those names are part of what the dialog has to keep. The first two
 * tests look at a dialog that is not run modally, while the last one runs exec() and closes it
 * from a callback.
 */
#include "DialogSupport.h"
#include "StyleSupport.h"

#include "Presentation/Dialogs/ErrorDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Widgets need a running application, and the font checks below need the application's style, so
// both are set up before a dialog is built.
class ErrorDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }
};

TEST_F(ErrorDialogTest, ShowsItsFourTextsUnderTheProductName)
{
    ErrorDialog dialog(nullptr, QStringLiteral("Missing fields"), QStringLiteral("Please fill in:"),
        QStringLiteral("• E-mail\n• Description"), QStringLiteral("Then send the form again."));
    // One row per label: its object name, its text and whether it is bold. The heading and the
    // enumeration stand out in bold, the other two do not.
    struct Expect {
        const char* name;
        const char* text;
        bool bold;
    };
    for (const Expect& e : {Expect{"Header", "Missing fields", true}, Expect{"Text", "Please fill in:", false},
             Expect{"Enumeration", "• E-mail\n• Description", true},
             Expect{"Advise", "Then send the form again.", false}}) {
        const auto* label = dialog.findChild<QLabel*>(QLatin1String(e.name));
        ASSERT_NE(label, nullptr) << e.name;
        // The bullets are not ASCII, so the text has to be decoded as UTF-8 to compare equal.
        EXPECT_EQ(label->text(), QString::fromUtf8(e.text));
        EXPECT_EQ(label->font().bold(), e.bold) << e.name;
        EXPECT_EQ(label->font().family(), QStringLiteral("Roboto"));
        EXPECT_TRUE(label->wordWrap());
    }
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ULVO Dalvren Viewer"));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    const auto* icon = dialog.findChild<QLabel*>(QStringLiteral("Icon"));
    ASSERT_NE(icon, nullptr);
    // The icon is a label too, but it carries a picture in place of text.
    EXPECT_TRUE(icon->text().isEmpty());
    EXPECT_FALSE(icon->pixmap().isNull());
}

TEST_F(ErrorDialogTest, OpensAt533By205AndCannotShrinkBelow533By177)
{
    // The last two texts are left empty on purpose, to see what the layout does with them.
    ErrorDialog dialog(nullptr, QStringLiteral("Header"), QStringLiteral("Text"), QString(), QString());
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(533, 205));
    EXPECT_EQ(dialog.minimumSize(), QSize(533, 177));
    // Both sides are below the minimum, so the resize stops at 533 x 177, which is 28 pixels lower
    // than the opening height.
    dialog.resize(300, 100);
    EXPECT_EQ(dialog.size(), QSize(533, 177));
    // Labels without text still take up room: they stay visible and at least 10 pixels high
    // instead of collapsing.
    for (const char* name : {"Enumeration", "Advise"}) {
        const auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_GE(label->height(), 10) << name;
    }
}

TEST_F(ErrorDialogTest, OkAcceptsAndEscapeRejects)
{
    ErrorDialog accepted(nullptr, QStringLiteral("H"), QStringLiteral("T"), QStringLiteral("E"), QStringLiteral("A"));
    // exec() does not return until the dialog closes, so the click cannot simply follow it and is
    // handed over as a callback.
    EXPECT_EQ(driveModal([&] { return accepted.exec(); },
                  [](QWidget* dialog) {
                      auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                      // A failed ASSERT returns from the lambda only, which is possible because
                      // the lambda returns void.
                      ASSERT_NE(box, nullptr);
                      QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
                  }),
        QDialog::Accepted);
    // A second dialog, so that the rejected result cannot be left over from the accepted run.
    ErrorDialog rejected(nullptr, QStringLiteral("H"), QStringLiteral("T"), QStringLiteral("E"), QStringLiteral("A"));
    EXPECT_EQ(driveModal([&] { return rejected.exec(); },
                  [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }),
        QDialog::Rejected);
}

} // namespace
