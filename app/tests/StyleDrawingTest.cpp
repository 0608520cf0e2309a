/*
 * Renders controls through the application's style and checks the resulting pixels. Some tests
 * hand the style a filled-in option and paint straight onto a canvas of kBackground; others put a
 * real widget into an unshown host through grabOnWindow and sample the grab. Flat fills are
 * compared by colour name or to within one step, while carets and outlines, whose exact pixels
 * depend on antialiasing, are mostly judged by the amount and vertical balance of ink that inkOf
 * finds. The fixture makes sure the shared application exists before a test uses its style.
 */
#include "StyleSupport.h"

#include "Presentation/Style/CustomStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Has to match the palette's window colour as well: grabbed widgets sit on a host painted from the
// palette, yet their expected blends are computed from this constant.
const QColor kBackground(0x21, 0x21, 0x21);

// Where the ink of a drawing is: pixels that differ clearly from the background.
struct Ink {
    int count = 0;
    QRect box;
    // Runs from 0 at the top row of the box to 1 at its bottom row. It stays 0 when there is no
    // ink, so a test for "below 0.5" means something only together with a count check.
    double centroidY = 0;
};

// The area must lie inside the image; both of its edges are included, as QRect's bottom() and
// right() name the last row and column.
Ink inkOf(const QImage& image, const QRect& area, const QColor& background)
{
    Ink ink;
    double sumY = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                + qAbs(c.blue() - background.blue());
            // The sum over three channels decides, so small steps between greys are not ink:
            // #3c3c3c on #212121 gives 3 * 27 = 81 and is ignored, while #505050 gives 3 * 47 =
            // 141 and counts. Tests that must tell such fills apart read the pixel name instead.
            if (d > 120) {
                ++ink.count;
                // Uniting with the initial null rectangle yields the pixel itself, so the first
                // hit needs no special case.
                ink.box = ink.box.united(QRect(x, y, 1, 1));
                sumY += y;
            }
        }
    }
    if (ink.count > 0) {
        // For a box over rows 10 to 14 with a mean row of 13 this is (13 - 10) / 4 = 0.75, a shape
        // heavier at the bottom. The qMax keeps a box of one row from dividing by zero.
        ink.centroidY = (sumY / ink.count - ink.box.top()) / qMax(1, ink.box.height() - 1);
    }
    return ink;
}

class StyleDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        // Borrowed: QApplication owns the style, so the fixture must not delete it.
        style = QApplication::style();
    }

    // A canvas in the window colour, drawn on by the style with the given option.
    static QImage canvas(QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        // An opaque start means translucent fills come out as opaque blended colours, which can be
        // compared with blended().
        image.fill(kBackground);
        return image;
    }

    QImage primitive(
        QStyle::PrimitiveElement element, const QStyleOption& option, QSize size, const QWidget* widget = nullptr) const
    {
        QImage image = canvas(size);
        QPainter painter(&image);
        painter.setPen(Qt::white); // the arrows take the caller's pen
        style->drawPrimitive(element, &option, &painter, widget);
        return image;
    }

    // A push-button panel at (10, 10, 80, 30) on a 100 x 50 canvas.
    QImage buttonPanel(QPushButton& button, QStyle::State extra) const
    {
        QStyleOptionButton option;
        option.initFrom(&button);
        // Set after initFrom, which copies the button's own geometry into rect. The margin of 10
        // leaves room for a frame pen that spills over the edge, which the focus tests look for in
        // row 9.
        option.rect = QRect(10, 10, 80, 30);
        // Added to what initFrom found rather than replacing it, so the enabled state survives.
        // initFrom knows nothing of checked or pressed buttons, so callers pass State_On and
        // State_Sunken themselves.
        option.state |= extra;
        return primitive(QStyle::PE_PanelButtonCommand, option, QSize(100, 50), &button);
    }

    QStyle* style = nullptr;
};

// A widget on a parent that paints the window colour, so transparent fills blend onto it; the
// parent takes the widget and deletes it.
QImage grabOnWindow(QWidget* child, QSize size)
{
    QWidget host;
    host.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the child to the host, and the host deletes it on return. The child
    // must therefore come from new, and callers must not touch it afterwards.
    layout->addWidget(child);
    host.resize(size);
    host.ensurePolished();
    // The host is never shown, so the layout is run by hand; otherwise the child could still have
    // its default geometry when it is rendered.
    layout->activate();
    return grabWidget(host);
}

// A null property means a plain button. The expected colour is "#rrggbb", or "#rrggbbaa" for a
// translucent fill that still has to be blended with the window.
struct ButtonCase {
    const char* name;
    const char* property;
    bool hovered;
    const char* expected;
};

TEST_F(StyleDrawingTest, PushButtonFillsByVariantAndHover)
{
    const ButtonCase cases[] = {
        {"plain", nullptr, false, "#3c3c3c"},
        {"plain hovered", nullptr, true, "#505050"},
        {"secondary", "isSecondary", false, "#505050"},
        {"secondary hovered", "isSecondary", true, "#5050507f"},
        {"danger", "isDanger", false, "#b40000"},
        {"danger hovered", "isDanger", true, "#b400007f"},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* button = new QPushButton(QString());
        if (c.property != nullptr) {
            button->setProperty(c.property, true);
        }
        // Fakes the hover without a cursor: QStyleOption::initFrom turns this attribute into
        // State_MouseOver.
        button->setAttribute(Qt::WA_UnderMouse, c.hovered);
        const QImage image = grabOnWindow(button, QSize(80, 30));
        // Cut to seven characters because QColor reads a nine-character name as "#aarrggbb", with
        // alpha first, whereas the table puts it last.
        const QColor expected = QColor::fromString(QString::fromLatin1(c.expected).left(7));
        QColor want = expected;
        if (QString::fromLatin1(c.expected).size() > 7) {
            // Half-transparent 0x50 over 0x21 gives 80 * 0.498 + 33 * 0.502 = 56.4, so "secondary
            // hovered" is expected as #383838.
            want.setAlpha(0x7f);
            want = blended(want, kBackground);
        }
        // Two points far apart show that the fill is flat, and the empty button text keeps letters
        // off both of them.
        EXPECT_TRUE(near(image.pixelColor(6, 6), want)) << pixelName(image, 6, 6).toStdString();
        EXPECT_TRUE(near(image.pixelColor(40, 24), want)) << pixelName(image, 40, 24).toStdString();
    }
}

TEST_F(StyleDrawingTest, SecondaryWinsOverDanger)
{
    auto* button = new QPushButton(QString());
    button->setProperty("isSecondary", true);
    button->setProperty("isDanger", true);
    // With danger winning, this pixel would be #b40000.
    EXPECT_EQ(pixelName(grabOnWindow(button, QSize(80, 30)), 6, 6), "#505050");
}

TEST_F(StyleDrawingTest, DefaultButtonIsBlueWithABlueFocusFrame)
{
    QPushButton button;
    // The default flag reaches the style through the widget pointer, since buttonPanel leaves the
    // option's features unset.
    button.setDefault(true);
    const QImage idle = buttonPanel(button, {});
    EXPECT_EQ(pixelName(idle, 30, 20), "#007fcc");
    // Row 9 lies just above the panel, which starts at row 10, so without focus nothing may spill
    // into it.
    EXPECT_EQ(inkOf(idle, QRect(12, 9, 76, 1), kBackground).count, 0);

    const QImage focused = buttonPanel(button, QStyle::State_HasFocus);
    EXPECT_EQ(pixelName(focused, 30, 20), "#007fcc");
    // The dotted pen straddles the panel's top edge: row 9 shows it over the window colour.
    int blue = 0;
    for (int x = 12; x < 88; ++x) {
        const QColor c = focused.pixelColor(x, 9);
        // The pen covers these pixels partly, so the hue is tested instead of an exact colour.
        // #007fcc at half strength over the window is about (17, 80, 119), which passes both
        // margins; a grey passes neither.
        if (c.blue() > c.red() + 60 && c.green() > c.red() + 30) {
            ++blue;
        }
    }
    EXPECT_GT(blue, 10);
}

TEST_F(StyleDrawingTest, OtherButtonsHaveAGreyFocusFrame)
{
    QPushButton button;
    const QImage focused = buttonPanel(button, QStyle::State_HasFocus);
    int grey = 0;
    for (int x = 12; x < 88; ++x) {
        const QColor c = focused.pixelColor(x, 9);
        // Holds for gaps between the dots too, because the window colour is itself a neutral grey.
        EXPECT_LT(qAbs(c.red() - c.blue()), 8) << x;
        // Skips the gaps: the window's red is 33, so a pixel needs more than 53 to count as part
        // of the frame.
        if (c.red() > kBackground.red() + 20) {
            ++grey;
        }
    }
    EXPECT_GT(grey, 10);
}

TEST_F(StyleDrawingTest, CheckedButtonFills)
{
    QPushButton button;
    button.setCheckable(true);
    button.setChecked(true);
    QColor hover(0x50, 0x50, 0x50, 0x7f);
    QColor pressed = hover.darker(150);
    // Pins the colour arithmetic the last check relies on: darker(150) divides the value by 1.5,
    // so 80 becomes 53 (0x35), and alpha is kept. HexArgb prints that alpha first.
    EXPECT_EQ(pressed.name(QColor::HexArgb), "#7f353535");
    EXPECT_EQ(pixelName(buttonPanel(button, QStyle::State_On), 30, 20), "#505050");
    EXPECT_TRUE(near(buttonPanel(button, QStyle::State_On | QStyle::State_MouseOver).pixelColor(30, 20),
        blended(hover, kBackground)));
    // Pressing wins over hovering when both are set: 53 blended at 0x7f gives about 43, against 56
    // for hover alone.
    EXPECT_TRUE(
        near(buttonPanel(button, QStyle::State_On | QStyle::State_MouseOver | QStyle::State_Sunken).pixelColor(30, 20),
            blended(pressed, kBackground)));
}

TEST_F(StyleDrawingTest, ToolBarSeparatorIsAOnePixelLineOneShortAtEachEnd)
{
    QStyleOption option;
    option.rect = QRect(0, 0, 10, 20);
    const QImage vertical = primitive(QStyle::PE_IndicatorToolBarSeparator, option, QSize(10, 20));
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The middle of columns 0 to 9 rounds down to 4, and rows 0 and 19 stay clear.
            const bool line = x == 4 && y >= 1 && y <= 18;
            EXPECT_EQ(pixelName(vertical, x, y), line ? "#3c3c3c" : "#212121") << x << "," << y;
        }
    }
    // Nothing but the rectangle changes between the two drawings, so the style has to take the
    // line's direction from its shape.
    option.rect = QRect(0, 0, 20, 10);
    const QImage horizontal = primitive(QStyle::PE_IndicatorToolBarSeparator, option, QSize(20, 10));
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(pixelName(horizontal, x, 4), (x >= 1 && x <= 18) ? "#3c3c3c" : "#212121") << x;
        EXPECT_EQ(pixelName(horizontal, x, 5), "#212121") << x;
    }
}

TEST_F(StyleDrawingTest, MenuSeparatorIsAGreyLineInsetByTen)
{
    QStyleOptionMenuItem option;
    option.menuItemType = QStyleOptionMenuItem::Separator;
    option.rect = QRect(0, 0, 200, 11);
    QImage image = canvas(QSize(200, 11));
    QPainter painter(&image);
    style->drawControl(QStyle::CE_MenuItem, &option, &painter);
    painter.end();
    EXPECT_EQ(pixelName(image, 9, 5), "#212121");
    // The line covers columns 10 to 189 of 200, and its neighbours on both sides are checked to
    // fix the inset exactly.
    EXPECT_EQ(pixelName(image, 10, 5), "#969696");
    EXPECT_EQ(pixelName(image, 189, 5), "#969696");
    EXPECT_EQ(pixelName(image, 190, 5), "#212121");
    EXPECT_EQ(pixelName(image, 100, 4), "#212121");
}

TEST_F(StyleDrawingTest, ComboBoxIsFilledWithACaretGlyph)
{
    auto* combo = new QComboBox;
    combo->addItem(QString());
    const QImage image = grabOnWindow(combo, QSize(120, 30));
    EXPECT_EQ(pixelName(image, 4, 4), "#3c3c3c");

    // The grabbed combo was deleted together with its host, so a second one supplies the option
    // for locating the arrow.
    QComboBox same;
    QStyleOptionComboBox option;
    option.initFrom(&same);
    option.rect = QRect(0, 0, 120, 30);
    const QRect arrow = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &same);
    // Measured against the combo's fill, not the window colour, because the caret is drawn on top
    // of that fill.
    const Ink ink = inkOf(image, arrow, QColor(0x3c, 0x3c, 0x3c));
    EXPECT_GT(ink.count, 8);
    // One caret, not the letters of its name; its mass is at the top for a caret pointing down.
    EXPECT_LE(ink.box.width(), arrow.width());
    EXPECT_LT(ink.centroidY, 0.5);
}

TEST_F(StyleDrawingTest, SunkenComboShowsTheUpCaretAndKeepsThePainterFont)
{
    QComboBox combo;
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.rect = QRect(0, 0, 120, 30);
    option.state |= QStyle::State_Sunken;
    QImage image = canvas(QSize(120, 30));
    QPainter painter(&image);
    // An unusual size makes it noticeable if the style switches to its icon font for the caret and
    // does not restore the caller's.
    painter.setFont(QFont(QStringLiteral("Roboto"), 17));
    const QFont before = painter.font();
    style->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, &combo);
    EXPECT_EQ(painter.font(), before);
    painter.end();
    const QRect arrow = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &combo);
    const Ink ink = inkOf(image, arrow, QColor(0x3c, 0x3c, 0x3c));
    EXPECT_GT(ink.count, 8);
    // An up caret is widest at its base, so its mass lies in the lower half, the reverse of the
    // closed combo above.
    EXPECT_GT(ink.centroidY, 0.5);
}

TEST_F(StyleDrawingTest, SpinBoxIsOnlyARoundedFill)
{
    QSpinBox spin;
    QStyleOptionSpinBox option;
    option.initFrom(&spin);
    option.rect = QRect(0, 0, 80, 30);
    // Requests the buttons and the frame as well, so the clean interior checked below shows that
    // the style leaves them out.
    option.subControls = QStyle::SC_All;
    for (const auto& [state, colour] : {std::pair{QStyle::State_None, "#3c3c3c"},
             std::pair{QStyle::State_HasFocus, "#505050"}, std::pair{QStyle::State_MouseOver, "#505050"}}) {
        // A fresh copy per round keeps the focus state from carrying over into the hover round.
        QStyleOptionSpinBox copy = option;
        copy.state |= state;
        QImage image = canvas(QSize(80, 30));
        QPainter painter(&image);
        style->drawComplexControl(QStyle::CC_SpinBox, &copy, &painter, &spin);
        painter.end();
        // Inset by 3 to stay clear of the rounded corners. The ink threshold cannot separate
        // #3c3c3c from #505050, a difference of 60, so the exact name is checked at a point near
        // the right end, where the step buttons would be.
        const Ink ink = inkOf(image, QRect(3, 3, 74, 24), QColor::fromString(QString::fromLatin1(colour)));
        EXPECT_EQ(ink.count, 0) << colour;
        EXPECT_EQ(pixelName(image, 70, 15), colour);
    }
}

TEST_F(StyleDrawingTest, UpArrowThatIsNotSunkenPointsDown)
{
    QStyleOption option;
    option.rect = QRect(0, 0, 24, 24);
    const QImage up = primitive(QStyle::PE_IndicatorArrowUp, option, QSize(24, 24));
    const QImage down = primitive(QStyle::PE_IndicatorArrowDown, option, QSize(24, 24));
    EXPECT_EQ(up, down);
    // Without this, two blank images would satisfy the equality above.
    EXPECT_GT(inkOf(down, option.rect, kBackground).count, 8);
    option.state |= QStyle::State_Sunken;
    EXPECT_NE(primitive(QStyle::PE_IndicatorArrowUp, option, QSize(24, 24)), down);
}

TEST_F(StyleDrawingTest, HeaderArrowFollowsTheSortIndicator)
{
    QStyleOptionHeader option;
    option.rect = QRect(0, 0, 24, 24);
    option.sortIndicator = QStyleOptionHeader::None;
    EXPECT_EQ(
        inkOf(primitive(QStyle::PE_IndicatorHeaderArrow, option, QSize(24, 24)), option.rect, kBackground).count, 0);
    option.sortIndicator = QStyleOptionHeader::SortUp;
    const Ink up = inkOf(primitive(QStyle::PE_IndicatorHeaderArrow, option, QSize(24, 24)), option.rect, kBackground);
    EXPECT_GT(up.count, 8);
    EXPECT_GT(up.centroidY, 0.5);
}

TEST_F(StyleDrawingTest, LineEditOutlineIsRedOnlyWhenARequiredValueIsMissing)
{
    // A plain label is enough here, as it merely carries the dynamic property that the style looks
    // up on the widget.
    QLabel widget;
    QStyleOptionFrame option;
    option.rect = QRect(10, 10, 80, 30);
    const QImage plain = primitive(QStyle::PE_PanelLineEdit, option, QSize(100, 50), &widget);
    EXPECT_EQ(pixelName(plain, 50, 25), "#3c3c3c");
    EXPECT_EQ(inkOf(plain, QRect(12, 9, 76, 1), kBackground).count, 0);
    widget.setProperty("missingRequired", true);
    const QImage missing = primitive(QStyle::PE_PanelLineEdit, option, QSize(100, 50), &widget);
    EXPECT_EQ(pixelName(missing, 50, 25), "#3c3c3c");
    const QColor edge = missing.pixelColor(50, 9);
    // The outline blends with the window in row 9, so a clear lead of red over green is required
    // rather than a fixed colour.
    EXPECT_GT(edge.red(), edge.green() + 60);
    option.state |= QStyle::State_HasFocus;
    // The missing value is still set, which shows that focus changes the fill independently of the
    // outline.
    EXPECT_EQ(pixelName(primitive(QStyle::PE_PanelLineEdit, option, QSize(100, 50), &widget), 50, 25), "#505050");
}

TEST_F(StyleDrawingTest, PlainFrameIsInvisibleUnlessRequired)
{
    QLabel widget;
    QStyleOption option;
    option.rect = QRect(10, 10, 80, 30);
    const QImage plain = primitive(QStyle::PE_Frame, option, QSize(100, 50), &widget);
    EXPECT_EQ(inkOf(plain, plain.rect(), kBackground).count, 0);
    widget.setProperty("missingRequired", true);
    EXPECT_GT(inkOf(primitive(QStyle::PE_Frame, option, QSize(100, 50), &widget), plain.rect(), kBackground).count, 50);
}

TEST_F(StyleDrawingTest, ScrollBarAndSliderNeedTheirWidgets)
{
    QStyleOptionSlider option;
    option.rect = QRect(0, 0, 200, 16);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 10;
    // The option holds a valid range and page step, so the null widget is the reason nothing shows
    // up.
    for (QStyle::ComplexControl control : {QStyle::CC_ScrollBar, QStyle::CC_Slider}) {
        QImage image = canvas(QSize(200, 16));
        QPainter painter(&image);
        style->drawComplexControl(control, &option, &painter, nullptr);
        painter.end();
        EXPECT_EQ(inkOf(image, image.rect(), kBackground).count, 0) << control;
    }

    QScrollBar bar(Qt::Horizontal);
    bar.setRange(0, 100);
    bar.resize(200, 16);
    const QImage image = grabWidget(bar);
    // With the value at 0 a handle would sit at the left, yet row 1 has the groove colour at both
    // ends. The grab starts transparent, so a six-digit name also proves these pixels opaque.
    EXPECT_EQ(pixelName(image, 199, 1), "#141414");
    EXPECT_EQ(pixelName(image, 0, 1), "#141414");
}

TEST_F(StyleDrawingTest, ProgressGrooveIsAFivePixelBandOnTheCentre)
{
    QStyleOptionProgressBar option;
    option.rect = QRect(0, 0, 100, 21);
    option.minimum = 0;
    option.maximum = 100;
    QImage image = canvas(QSize(100, 21));
    QPainter painter(&image);
    style->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter);
    painter.end();
    const QRect groove = style->subElementRect(QStyle::SE_ProgressBarGroove, &option);
    // If the groove spans all 21 rows, this is (0 + 20) / 2 = 10 and the band covers rows 8 to 12.
    const int cy = (groove.top() + groove.bottom()) / 2;
    for (int y = 0; y < 21; ++y) {
        const bool band = y >= cy - 2 && y <= cy + 2;
        EXPECT_EQ(pixelName(image, groove.center().x(), y), band ? "#3c3c3c" : "#212121") << y;
    }
}

TEST_F(StyleDrawingTest, HeaderSectionsAndSplittersAreFlat)
{
    QStyleOptionHeader header;
    header.rect = QRect(0, 0, 50, 20);
    QImage section = canvas(QSize(50, 20));
    QPainter painter(&section);
    style->drawControl(QStyle::CE_HeaderSection, &header, &painter);
    painter.end();
    EXPECT_EQ(pixelName(section, 20, 10), "#141414");
    // The last column is darker than the fill, which sets one section off from the next.
    const QColor edge = section.pixelColor(49, 10);
    EXPECT_LT(edge.red(), 0x14);

    QStyleOption option;
    option.rect = QRect(0, 0, 6, 40);
    QImage splitter = canvas(QSize(6, 40));
    // The painter can be reused because end() released the first image.
    painter.begin(&splitter);
    style->drawControl(QStyle::CE_Splitter, &option, &painter);
    painter.end();
    EXPECT_LT(splitter.pixelColor(0, 20).red(), 0x14);
    EXPECT_EQ(pixelName(splitter, 3, 20), "#212121");
}

TEST_F(StyleDrawingTest, ToolButtonWithoutMenuIndicatorKeepsItsMenu)
{
    QMenu menu;
    menu.addAction("one");
    // QToolButton does not take ownership of its menu, so the one menu outlives both deleted
    // buttons. The grabs differ in the property alone, so a difference in the images comes from
    // it.
    auto grab = [&menu](bool hideIndicator) {
        auto* tool = new QToolButton;
        tool->setMenu(&menu);
        tool->setText("Tool");
        tool->setProperty("noMenuIndicator", hideIndicator);
        const QImage image = grabOnWindow(tool, QSize(80, 30));
        return image;
    };
    EXPECT_NE(grab(false), grab(true));
    QToolButton tool;
    tool.setMenu(&menu);
    tool.setProperty("noMenuIndicator", true);
    EXPECT_EQ(tool.menu(), &menu);
}

TEST_F(StyleDrawingTest, CaretUpIsOneLigatureGlyph)
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/FontAwesome.otf"));
    // addApplicationFont returns -1 on failure. The font lives in the embedded resources, so the
    // fixture's setup has to come first.
    ASSERT_GE(id, 0);
    const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
    EXPECT_EQ(family, QStringLiteral("Font Awesome 6 Free"));
    auto* label = new QLabel(QStringLiteral("caret-up"));
    QFont font(family);
    font.setPixelSize(40);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    // Much wider than one 40-pixel glyph, so that if the font spelled out the eight characters
    // instead of joining them, the ink box would exceed the width limit below.
    const QImage image = grabOnWindow(label, QSize(400, 80));
    const Ink ink = inkOf(image, image.rect(), kBackground);
    EXPECT_GT(ink.count, 50);
    EXPECT_LT(ink.box.width(), 40);
    EXPECT_GT(ink.centroidY, 0.5);
}

} // namespace
