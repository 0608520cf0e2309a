#include "StyleSupport.h"

#include "DalvLib/ImageUtils.h"
#include "DalvLib/Input/MxfSource.h"
#include "Presentation/Dialogs/AboutDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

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

// The width a label's text needs on one line: plain text by its font, rich text as laid out.
int neededWidth(const QLabel& label)
{
    if (label.textFormat() == Qt::RichText) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        return static_cast<int>(std::ceil(document.idealWidth()));
    }
    return label.fontMetrics().horizontalAdvance(label.text());
}

// At its fixed size every text is whole, inside the dialog, and neither picture covers any of it.
TEST_F(AboutDialogTest, EveryTextIsWholeAndUncoveredAtTheFixedSize)
{
    AboutDialog dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_NE(dialog.layout(), nullptr);
    EXPECT_LE(dialog.layout()->minimumSize().width(), dialog.width()) << "the layout is squeezed";
    EXPECT_LE(dialog.layout()->minimumSize().height(), dialog.height()) << "the layout is squeezed";
    QList<QLabel*> texts;
    QList<QLabel*> pictures;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        (label->pixmap().isNull() ? texts : pictures).append(label);
    }
    ASSERT_EQ(pictures.size(), 2);
    ASSERT_EQ(texts.size(), 8);
    const QRect inside = dialog.rect();
    for (QLabel* label : texts) {
        SCOPED_TRACE(label->text().toStdString());
        const QRect at(label->mapTo(&dialog, QPoint()), label->size());
        EXPECT_TRUE(inside.contains(at)) << "outside the dialog";
        EXPECT_GE(label->contentsRect().width(), neededWidth(*label)) << "cut";
        EXPECT_GE(label->contentsRect().height(), label->fontMetrics().height()) << "cut";
        for (QLabel* picture : pictures) {
            const QRect covered(picture->mapTo(&dialog, QPoint()), picture->size());
            EXPECT_FALSE(covered.intersects(at)) << "covered by a picture";
        }
        for (QLabel* other : texts) {
            if (other != label) {
                EXPECT_FALSE(QRect(other->mapTo(&dialog, QPoint()), other->size()).intersects(at))
                    << "overlaps " << other->text().toStdString();
            }
        }
    }
    const QStringList words = [&texts] {
        QStringList out;
        for (QLabel* label : texts) {
            out << label->text();
        }
        return out;
    }();
    EXPECT_TRUE(words.contains(QStringLiteral("ULVO")));
    EXPECT_TRUE(words.contains(QStringLiteral("Dalvren")));
    EXPECT_TRUE(words.contains(QStringLiteral("Viewer")));
    EXPECT_TRUE(words.contains(QStringLiteral("Copyright \u00a9 2026 ULVO. All rights reserved.")));
}

} // namespace
