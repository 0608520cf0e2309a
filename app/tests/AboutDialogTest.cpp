#include "StyleSupport.h"

#include "DalvLib/ImageUtils.h"
#include "DalvLib/Input/MxfSource.h"
#include "Presentation/Dialogs/AboutDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QLabel* labelStartingWith(const QWidget& parent, const QString& start)
{
    for (QLabel* label : parent.findChildren<QLabel*>()) {
        if (label->text().startsWith(start)) {
            return label;
        }
    }
    return nullptr;
}

class AboutDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }

    // Asks for the copy menu on the label and picks "Copy" once it is open.
    static void copyFrom(QLabel& label)
    {
        QTimer::singleShot(50, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), "Copy");
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        emit label.customContextMenuRequested(QPoint(2, 2));
    }
};

TEST_F(AboutDialogTest, ShowsTheTitleVersionsOverTheBackgroundPicture)
{
    AboutDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "About ULVO Dalvren Viewer");
    const QImage background(QStringLiteral(":/images/horse.png"));
    ASSERT_FALSE(background.isNull());
    EXPECT_EQ(dialog.minimumSize(), background.size());
    EXPECT_EQ(dialog.maximumSize(), background.size());
    EXPECT_EQ(dialog.palette().color(QPalette::WindowText), QColor(Qt::white));

    QLabel* version = labelStartingWith(dialog, "Version ");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version ULVO Dalvren Viewer 0.9.0");
    EXPECT_EQ(version->textFormat(), Qt::PlainText);
    ASSERT_NE(labelStartingWith(dialog, "ULVO Image SDK Version "), nullptr);
    EXPECT_EQ(labelStartingWith(dialog, "ULVO Image SDK Version ")->text(),
              "ULVO Image SDK Version " + QString::fromStdString(DalvLib::imageSdkVersion()));
    EXPECT_EQ(labelStartingWith(dialog, "ULVO MXF Library Version ")->text(),
              "ULVO MXF Library Version " + QString::fromStdString(DalvLib::Input::getMxfLibraryVersion()));
    for (const char* word : {"ULVO", "Dalvren", "Viewer"}) {
        QLabel* title = nullptr;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text() == QLatin1String(word)) {
                title = label;
            }
        }
        ASSERT_NE(title, nullptr) << word;
        EXPECT_NE(title->contextMenuPolicy(), Qt::CustomContextMenu) << "no copy menu on the title";
    }
}

TEST_F(AboutDialogTest, CopyGivesThePlainTextOfTheLicenceAndTheVersionAsShown)
{
    AboutDialog dialog(nullptr);
    dialog.show();
    QLabel* licence = labelStartingWith(dialog, "This software is provided");
    ASSERT_NE(licence, nullptr);
    EXPECT_TRUE(licence->openExternalLinks());
    copyFrom(*licence);
    EXPECT_EQ(QApplication::clipboard()->text(), "This software is provided under the ULVO software licence.");

    QLabel* version = labelStartingWith(dialog, "Version ");
    copyFrom(*version);
    EXPECT_EQ(QApplication::clipboard()->text(), "Version ULVO Dalvren Viewer 0.9.0");
}

} // namespace
