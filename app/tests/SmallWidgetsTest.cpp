/*
 * Checks small custom widgets one at a time: separators, a scroll area, a status dot and a narrow
 * menu. Layout rules are read back from the widgets' layouts and size hints, while the dot is
 * judged by its painted pixels. The scroll area tests use HintedWidget as content with chosen
 * hints and extras() for the frame and scroll bar space that the area adds on top.
 */
#include "StyleSupport.h"

#include "Presentation/Widgets/DotWidget.h"
#include "Presentation/Widgets/EnhancedScrollArea.h"
#include "Presentation/Widgets/HorizontalSeparator.h"
#include "Presentation/Widgets/IconOnlyMenu.h"
#include "Presentation/Widgets/ToolbarSeparator.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class SmallWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }
};

// Content whose size hints the test sets.
class HintedWidget : public QWidget {
public:
    HintedWidget(QSize hint, QSize minimum)
        : mHint(hint)
        , mMinimum(minimum)
    {
    }
    void setHint(QSize hint)
    {
        mHint = hint;
        // Without this call the parent layout keeps its cached hint, and the test for growing
        // content would see no change.
        updateGeometry();
    }
    QSize sizeHint() const override { return mHint; }
    QSize minimumSizeHint() const override { return mMinimum; }

private:
    QSize mHint;
    QSize mMinimum;
};

QSize extras(const EnhancedScrollArea& area)
{
    // The frame counts on both sides. With a frame of 1 and bar hints of 14, extras is 16x16, so
    // content of 300x800 leads to an expected hint of 316x816.
    const int f = 2 * area.frameWidth();
    return QSize(f + area.verticalScrollBar()->sizeHint().width(), f + area.horizontalScrollBar()->sizeHint().height());
}

TEST_F(SmallWidgetsTest, SeparatorWithoutCaptionShowsOnlyTheLineAndGainsACaptionLater)
{
    QWidget window;
    auto* separator = new HorizontalSeparator(&window, QString());
    auto* layout = qobject_cast<QHBoxLayout*>(separator->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 5, 0, 5));
    EXPECT_EQ(layout->spacing(), 10);
    // A single item means that no empty label takes up a place, and its spacing, before the line.
    ASSERT_EQ(layout->count(), 1);
    auto* line = qobject_cast<QFrame*>(layout->itemAt(0)->widget());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->frameShape(), QFrame::HLine);
    EXPECT_EQ(line->frameShadow(), QFrame::Plain);

    separator->setText(QStringLiteral("Exposure"));
    ASSERT_EQ(layout->count(), 2);
    auto* caption = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("Exposure"));
    EXPECT_EQ(layout->itemAt(0)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // The caption went in at index 0 and pushed the line to index 1, where the stretch gives it
    // the width left over.
    EXPECT_EQ(layout->stretch(1), 1);
    window.resize(300, 40);
    window.show();
    // The window has no layout of its own, so the separator needs its size set by hand before the
    // positions of caption and line can be compared.
    separator->resize(300, separator->sizeHint().height());
    QApplication::processEvents();
    EXPECT_TRUE(caption->isVisible());
    EXPECT_LT(caption->geometry().right(), line->geometry().left());

    // An empty text only empties the caption; a second text does not add it twice.
    separator->setText(QString());
    EXPECT_EQ(layout->count(), 2);
    EXPECT_TRUE(caption->text().isEmpty());
    separator->setText(QStringLiteral("Again"));
    EXPECT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), caption);
}

TEST_F(SmallWidgetsTest, SeparatorWithCaptionPutsItFirst)
{
    HorizontalSeparator separator(nullptr, QStringLiteral("Look"));
    QLayout* layout = separator.layout();
    ASSERT_EQ(layout->count(), 2);
    EXPECT_NE(qobject_cast<QLabel*>(layout->itemAt(0)->widget()), nullptr);
    EXPECT_NE(qobject_cast<QFrame*>(layout->itemAt(1)->widget()), nullptr);
}

TEST_F(SmallWidgetsTest, ToolbarSeparatorSizes)
{
    struct Case {
        bool horizontal;
        QFrame::Shape shape;
        QSize size;
        QMargins margins;
    };
    for (const Case& c : {Case{true, QFrame::HLine, QSize(20, 2), QMargins(0, 10, 0, 10)},
             Case{false, QFrame::VLine, QSize(2, 20), QMargins(10, 0, 10, 0)}}) {
        ToolbarSeparator separator(c.horizontal, nullptr);
        EXPECT_EQ(separator.frameShape(), c.shape);
        EXPECT_EQ(separator.minimumSize(), c.size);
        // Equal minimum and maximum sizes fix the separator's size, so a toolbar layout can't
        // stretch it.
        EXPECT_EQ(separator.maximumSize(), c.size);
        EXPECT_EQ(separator.contentsMargins(), c.margins);
        EXPECT_EQ(separator.lineWidth(), 1);
        EXPECT_EQ(separator.midLineWidth(), 0);
    }
}

TEST_F(SmallWidgetsTest, ScrollAreaSizeHintFollowsItsContent)
{
    struct Case {
        const char* name;
        bool content;
        bool resizable;
        QSize hint;
        QSize minimum;
        QSize current;
        QSize expected;
    };
    // The content's hint counts only if it reaches the minimum in both directions; otherwise the
    // whole minimum replaces it. For the narrower case, 150 is below 200, so the expected size is
    // 200x100 and the hinted height of 800 is dropped too. There is no upper limit, and without
    // content the base is 50x50.
    const Case cases[] = {
        {"empty", false, true, {}, {}, {}, QSize(50, 50)},
        {"resizable", true, true, QSize(300, 800), QSize(200, 100), QSize(10, 10), QSize(300, 800)},
        {"lower than minimum", true, true, QSize(300, 80), QSize(200, 100), QSize(10, 10), QSize(200, 100)},
        {"narrower than minimum", true, true, QSize(150, 800), QSize(200, 100), QSize(10, 10), QSize(200, 100)},
        {"very large", true, true, QSize(5000, 9000), QSize(200, 100), QSize(10, 10), QSize(5000, 9000)},
        {"fixed content uses its size", true, false, QSize(300, 800), QSize(200, 100), QSize(400, 500),
            QSize(400, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnhancedScrollArea area(nullptr);
        area.setWidgetResizable(c.resizable);
        if (c.content) {
            auto* content = new HintedWidget(c.hint, c.minimum);
            content->resize(c.current);
            area.setWidget(content);
            if (!c.resizable) {
                // Sets the size again once the area has taken the content over, so that 400x500 is
                // measured and not the hint of 300x800.
                content->resize(c.current);
            }
        }
        EXPECT_EQ(area.sizeHint(), c.expected + extras(area));
    }
}

TEST_F(SmallWidgetsTest, ScrollAreaTellsItsLayoutWhenTheContentGrows)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* area = new EnhancedScrollArea(&window);
    area->setWidgetResizable(true);
    auto* content = new HintedWidget(QSize(300, 100), QSize(10, 10));
    area->setWidget(content);
    layout->addWidget(area);
    window.show();
    QApplication::processEvents();
    const int before = window.sizeHint().height();
    content->setHint(QSize(300, 400));
    QApplication::processEvents();
    // Comparing the difference, 400 - 100 = 300, keeps margins, frame and scroll bar sizes out of
    // the expectation.
    EXPECT_EQ(window.sizeHint().height(), before + 300);
}

TEST_F(SmallWidgetsTest, DotIsRedUntilActive)
{
    DotWidget dot(nullptr);
    dot.resize(4, 4);
    const QImage idle = grabWidget(dot);
    // The samples sit in the middle of the 4x4 widget, away from the corners that the circle
    // leaves out.
    EXPECT_EQ(pixelName(idle, 1, 1), "#ff0000");
    EXPECT_EQ(pixelName(idle, 2, 2), "#ff0000");
    dot.setActive(true);
    const QImage active = grabWidget(dot);
    EXPECT_EQ(pixelName(active, 1, 2), "#00ff00");
    EXPECT_EQ(pixelName(active, 2, 1), "#00ff00");
    // Without the window background the corners stay outside the circle.
    QImage bare(4, 4, QImage::Format_ARGB32);
    bare.fill(Qt::transparent);
    // Empty render flags leave out the window background, so only what the dot paints itself
    // reaches the transparent image.
    dot.render(&bare, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(pixelName(bare, 2, 2), "#00ff00");
    EXPECT_LT(bare.pixelColor(0, 0).alpha(), 255);
}

TEST_F(SmallWidgetsTest, IconOnlyMenuIs28PixelsWide)
{
    IconOnlyMenu menu(nullptr);
    menu.addAction(QStringLiteral("A very long entry text that would make a normal menu wide"));
    menu.addAction(QStringLiteral("Second"));
    QMenu plain;
    plain.addAction(QStringLiteral("A very long entry text that would make a normal menu wide"));
    plain.addAction(QStringLiteral("Second"));
    // An ordinary menu with the same entries supplies the height, so only the width is tied to a
    // fixed number.
    EXPECT_EQ(menu.sizeHint(), QSize(28, plain.sizeHint().height()));
}

} // namespace
