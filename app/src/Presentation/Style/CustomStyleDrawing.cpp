// The drawing half of CustomStyle: flat dark shapes in place of Fusion's look. Runs on every
// repaint, so pens, brushes and the symbol font are built once.
#include "Presentation/Style/CustomStyle.h"

#include "Presentation/Style/StyleColors.h"
#include "Utils/UiHelpers.h"

#include <QDebug>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOption>

using namespace StyleColors;

namespace {

QPen focusPen(const QColor& colour)
{
    return QPen(colour, 1.0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
}

const QPen kGreyFocusPen = focusPen(kSecondary);
const QPen kBlueFocusPen = focusPen(kBlue);

QColor darker(const QColor& colour)
{
    return colour.darker(kDarkerFactor);
}

// Brushes and pens of the drawing, built on first use.
struct Kit {
    QBrush window{kWindow};
    QBrush button{kButton};
    QBrush idle{kIdle};
    QBrush idleInactive{darker(kIdle)};
    QBrush hover{kHover};
    QBrush hover7f{kHover7f};
    QBrush hover7fPressed{darker(kHover7f)};
    QBrush hoverPressed{darker(kHover)};
    QBrush defaultFill{kDefault};
    QBrush default7f{kDefault7f};
    QBrush default7fPressed{darker(kDefault7f)};
    QBrush danger{kDanger};
    QBrush danger7f{kDanger7f};
    QBrush danger7fPressed{darker(kDanger7f)};
    QBrush dark{kDark};
    QBrush black{kBlack};
    QPen redOutline{kRed, 1.0};
    QPen blackPen{kBlack};
    QPen menuSeparator{kSecondary, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin};
};

const Kit& kit()
{
    static const Kit instance;
    return instance;
}

// "Font Awesome 6 Free" Solid, registered on the first arrow; its ligatures turn "caret-up" and
// the like into one glyph.
struct SymbolFont {
    QString family;
    QFont font;
};

const SymbolFont& symbolFont()
{
    static const SymbolFont instance = [] {
        SymbolFont symbol;
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/FontAwesome.otf"));
        if (id < 0) {
            qWarning("FontAwesome cannot be loaded !");
        } else {
            symbol.family = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        symbol.font.setFamily(symbol.family);
        symbol.font.setPointSize(scaledFontSize(10));
        return symbol;
    }();
    return instance;
}

enum class Caret { Up, Down, Left, Right };

QString caretName(Caret caret)
{
    switch (caret) {
    case Caret::Up:
        return QStringLiteral("caret-up");
    case Caret::Down:
        return QStringLiteral("caret-down");
    case Caret::Left:
        return QStringLiteral("caret-left");
    case Caret::Right:
        return QStringLiteral("caret-right");
    }
    return {};
}

// Without the symbol font the name would show as text: a small triangle in the pen's colour instead.
void drawFallbackCaret(QPainter* painter, const QRect& rect, Caret caret)
{
    const int s = qMax(2, qMin(rect.width(), rect.height()) / 4);
    const QPointF c = QRectF(rect).center();
    QPolygonF triangle;
    switch (caret) {
    case Caret::Up:
        triangle << QPointF(c.x() - s, c.y() + s / 2.0) << QPointF(c.x() + s, c.y() + s / 2.0)
                 << QPointF(c.x(), c.y() - s / 2.0);
        break;
    case Caret::Down:
        triangle << QPointF(c.x() - s, c.y() - s / 2.0) << QPointF(c.x() + s, c.y() - s / 2.0)
                 << QPointF(c.x(), c.y() + s / 2.0);
        break;
    case Caret::Left:
        triangle << QPointF(c.x() + s / 2.0, c.y() - s) << QPointF(c.x() + s / 2.0, c.y() + s)
                 << QPointF(c.x() - s / 2.0, c.y());
        break;
    case Caret::Right:
        triangle << QPointF(c.x() - s / 2.0, c.y() - s) << QPointF(c.x() - s / 2.0, c.y() + s)
                 << QPointF(c.x() + s / 2.0, c.y());
        break;
    }
    QPainterPath path;
    path.addPolygon(triangle);
    path.closeSubpath();
    painter->fillPath(path, painter->pen().color());
}

// Sets the symbol font on the painter and draws the caret centred in rect.
void drawCaret(QPainter* painter, const QRect& rect, Caret caret)
{
    const SymbolFont& symbol = symbolFont();
    painter->setFont(symbol.font);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (symbol.family.isEmpty()) {
        drawFallbackCaret(painter, rect, caret);
        return;
    }
    painter->drawText(rect, Qt::AlignCenter, caretName(caret));
}

bool flag(const QWidget* widget, const char* name)
{
    return widget != nullptr && widget->property(name).toBool();
}

// A one-pixel line through the middle of rect, one pixel short at each end.
QRect separatorLine(const QRect& rect)
{
    const int w = rect.width();
    const int h = rect.height();
    const int cx = (rect.left() + rect.right()) / 2;
    const int cy = (rect.top() + rect.bottom()) / 2;
    if (w >= h) {
        return {cx - (w - 3) / 2, cy, w - 2, 1};
    }
    return {cx, cy - (h - 3) / 2, 1, h - 2};
}

// A rectangle of the given size centred on rect's centre the way QRect::moveCenter places it.
QRect centred(const QRect& rect, int width, int height)
{
    QRect result(0, 0, width, height);
    result.moveCenter(rect.center());
    return result;
}

void fillRounded(QPainter* painter, const QRect& rect, const QBrush& brush, qreal radius)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawRoundedRect(QRectF(rect), radius, radius);
}

class PainterState {
public:
    explicit PainterState(QPainter* painter, bool antialiased = true)
        : mPainter(painter)
    {
        mPainter->save();
        if (antialiased) {
            mPainter->setRenderHint(QPainter::Antialiasing);
        }
        mPainter->setPen(Qt::NoPen);
    }
    ~PainterState() { mPainter->restore(); }
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter* mPainter;
};

} // namespace

void CustomStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const Kit& k = kit();
    const QRect& rect = option->rect;
    const State state = option->state;
    switch (element) {
    case PE_Frame: {
        PainterState saved(painter);
        painter->setBrush(Qt::NoBrush);
        if (flag(widget, "missingRequired")) {
            painter->setPen(k.redOutline);
        }
        painter->drawRect(rect);
        return;
    }
    case PE_FrameTabWidget: {
        PainterState saved(painter, false);
        painter->setBrush(k.button);
        painter->drawRect(rect);
        return;
    }
    case PE_FrameTabBarBase:
    case PE_IndicatorDockWidgetResizeHandle: {
        PainterState saved(painter);
        painter->setPen(k.blackPen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect);
        return;
    }
    case PE_PanelButtonCommand:
        drawPushButtonPanel(option, painter, widget);
        return;
    case PE_PanelButtonTool: {
        PainterState saved(painter);
        const bool lit = (state & (State_Sunken | State_On | State_HasFocus | State_MouseOver)) != 0;
        painter->setBrush(!flag(widget, "isFlat") && lit ? k.hover7f : QBrush(Qt::NoBrush));
        painter->drawRect(rect);
        return;
    }
    case PE_PanelLineEdit: {
        PainterState saved(painter);
        if (flag(widget, "missingRequired")) {
            painter->setPen(k.redOutline);
        }
        painter->setBrush((state & State_HasFocus) ? k.hover : k.idle);
        painter->drawRoundedRect(QRectF(rect), 2, 2);
        return;
    }
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowUp:
        drawCaret(painter, rect, (state & State_Sunken) ? Caret::Up : Caret::Down);
        return;
    case PE_IndicatorArrowLeft:
        drawCaret(painter, rect, Caret::Left);
        return;
    case PE_IndicatorArrowRight:
        drawCaret(painter, rect, Caret::Right);
        return;
    case PE_IndicatorCheckBox:
        drawCheckBoxIndicator(option, painter, widget);
        return;
    case PE_IndicatorHeaderArrow: {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (header == nullptr) {
            return;
        }
        painter->save();
        if (header->sortIndicator == QStyleOptionHeader::SortUp) {
            drawCaret(painter, rect, Caret::Up);
        } else if (header->sortIndicator == QStyleOptionHeader::SortDown) {
            drawCaret(painter, rect, Caret::Down);
        }
        painter->restore();
        return;
    }
    case PE_IndicatorToolBarSeparator: {
        PainterState saved(painter);
        painter->setBrush(k.idle);
        painter->drawRect(separatorLine(rect));
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void CustomStyle::drawPushButtonPanel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (qstyleoption_cast<const QStyleOptionButton*>(option) == nullptr) {
        return;
    }
    const Kit& k = kit();
    const auto* button = qobject_cast<const QPushButton*>(widget);
    const bool flat = button != nullptr && button->isFlat();
    const bool isDefault = button != nullptr && button->isDefault();
    const bool checkable = button != nullptr && button->isCheckable();
    const State state = option->state;
    const bool hovered = (state & (State_On | State_MouseOver)) != 0;
    const bool pressed = (state & State_Sunken) != 0;

    // Not hovered, hovered, hovered and pressed.
    auto pick = [&](const QBrush& idle, const QBrush& hover, const QBrush& down) -> QBrush {
        if (!hovered) {
            return idle;
        }
        return pressed ? down : hover;
    };

    PainterState saved(painter);
    if (state & State_HasFocus) {
        painter->setPen(isDefault ? kBlueFocusPen : kGreyFocusPen);
    }
    QBrush brush;
    if (flag(widget, "isSecondary")) {
        brush = pick(k.hover, k.hover7f, k.hover7fPressed);
    } else if (isDefault) {
        brush = pick(k.defaultFill, k.default7f, k.default7fPressed);
    } else if (flag(widget, "isDanger")) {
        brush = pick(k.danger, k.danger7f, k.danger7fPressed);
    } else if (flat) {
        brush = Qt::NoBrush;
    } else if (checkable && button->isChecked()) {
        // Checked buttons always carry State_On: only the mouse makes them look hovered.
        if (!(state & State_MouseOver)) {
            brush = k.hover;
        } else {
            brush = pressed ? k.hover7fPressed : k.hover7f;
        }
    } else {
        brush = pick(k.idle, k.hover, k.hoverPressed);
    }
    painter->setBrush(brush);
    painter->drawRoundedRect(QRectF(option->rect), 2, 2);
}

void CustomStyle::drawCheckBoxIndicator(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (button == nullptr) {
        return;
    }
    if (widget != nullptr) {
        const QVariant asRadio = widget->property("checkboxAsRadio");
        if (asRadio.isValid() && asRadio.toBool()) {
            QStyleOptionButton radio;
            radio.rect = option->rect;
            radio.state = option->state;
            QProxyStyle::drawPrimitive(PE_IndicatorRadioButton, &radio, painter, widget);
            return;
        }
    }
    QStyleOptionButton copy(*button);
    QColor fill;
    if (copy.palette.currentColorGroup() == QPalette::Disabled) {
        fill = kIdle7f;
    } else {
        fill = (option->state & State_HasFocus) ? kHover : kIdle;
    }
    copy.palette.setColor(QPalette::All, QPalette::Window, fill);
    copy.palette.setColor(QPalette::All, QPalette::Base, fill);
    QProxyStyle::drawPrimitive(PE_IndicatorCheckBox, &copy, painter, widget);
}

void CustomStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const Kit& k = kit();
    const QRect& rect = option->rect;
    const State state = option->state;
    const QPalette::ColorGroup group = option->palette.currentColorGroup();
    switch (element) {
    case CE_PushButton: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button == nullptr) {
            return;
        }
        const auto* pushButton = qobject_cast<const QPushButton*>(widget);
        if (pushButton != nullptr && pushButton->isFlat()) {
            PainterState saved(painter);
            painter->setBrush((state & State_MouseOver) ? k.hover7f : QBrush(Qt::NoBrush));
            painter->drawRect(rect);
        }
        const QStyleOptionButton copy(*button);
        QProxyStyle::drawControl(CE_PushButton, &copy, painter, widget);
        return;
    }
    case CE_PushButtonLabel: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button == nullptr) {
            break;
        }
        QStyleOptionButton copy(*button);
        if (state & State_On) {
            copy.palette.setColor(QPalette::All, QPalette::ButtonText, (state & State_HasFocus) ? kDefault : kBlue);
        }
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_TabBarTab: {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (tab == nullptr) {
            break;
        }
        QStyleOptionTab copy(*tab);
        if (group != QPalette::Disabled && !(state & State_Selected)) {
            copy.palette.setColor(QPalette::All, QPalette::Window, kButton);
        }
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_ProgressBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        if (bar == nullptr) {
            break;
        }
        QStyleOptionProgressBar copy(*bar);
        const bool inactive = group == QPalette::Inactive;
        copy.palette.setColor(QPalette::All, QPalette::Base, inactive ? darker(kIdle) : kIdle);
        copy.palette.setColor(QPalette::All, QPalette::Highlight, inactive ? darker(kDefault) : kDefault);
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_ProgressBarGroove:
        drawProgressBarGroove(option, painter, widget);
        return;
    case CE_ProgressBarContents: {
        const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        if (bar == nullptr) {
            break;
        }
        QStyleOptionProgressBar copy(*bar);
        copy.rect = centred(rect, rect.width(), 5);
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_MenuItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item == nullptr) {
            break;
        }
        const QStyleOptionMenuItem copy(*item);
        if (copy.menuItemType == QStyleOptionMenuItem::Separator) {
            painter->save();
            painter->setPen(k.menuSeparator);
            const int cy = (rect.top() + rect.bottom()) / 2;
            painter->drawLine(rect.left() + 10, cy, rect.right() - 10, cy);
            painter->restore();
            return;
        }
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_HeaderSection: {
        PainterState saved(painter);
        painter->setBrush(k.dark);
        painter->drawRect(rect);
        painter->setPen(k.blackPen);
        painter->drawLine(rect.topRight(), rect.bottomRight());
        return;
    }
    case CE_HeaderLabel: {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (header == nullptr) {
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->drawText(QRect(QPoint(rect.left() + 10, rect.top()), rect.bottomRight()), Qt::AlignLeft, header->text);
        painter->restore();
        return;
    }
    case CE_Splitter: {
        PainterState saved(painter);
        QRect line = rect;
        if (line.width() < line.height()) {
            line.setRight(line.left());
        } else {
            line.setBottom(line.top());
        }
        painter->setBrush(k.black);
        painter->drawRect(line);
        return;
    }
    case CE_ShapedFrame: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame == nullptr) {
            break;
        }
        QStyleOptionFrame copy(*frame);
        if (copy.frameShape == QFrame::HLine || copy.frameShape == QFrame::VLine) {
            copy.palette.setColor(QPalette::All, QPalette::WindowText, kIdle);
        } else if (copy.frameShape != QFrame::NoFrame) {
            copy.palette.setColor(QPalette::All, QPalette::WindowText, kBlack);
        }
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void CustomStyle::drawProgressBarGroove(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const QRect groove = proxy()->subElementRect(SE_ProgressBarGroove, option, widget);
    const bool inactive = option->palette.currentColorGroup() == QPalette::Inactive;
    PainterState saved(painter);
    fillRounded(painter, centred(groove, groove.width(), 5), inactive ? kit().idleInactive : kit().idle, 2);
}

void CustomStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const Kit& k = kit();
    switch (control) {
    case CC_SpinBox: {
        if (qstyleoption_cast<const QStyleOptionSpinBox*>(option) == nullptr) {
            return;
        }
        const bool lit = option->palette.currentColorGroup() != QPalette::Disabled
            && (option->state & (State_HasFocus | State_MouseOver));
        PainterState saved(painter);
        fillRounded(painter, option->rect, lit ? k.hover : k.idle, 2);
        return;
    }
    case CC_ComboBox:
        drawComboBox(option, painter, widget);
        return;
    case CC_ScrollBar:
        drawScrollBar(option, painter, widget);
        return;
    case CC_Slider:
        drawSlider(option, painter, widget);
        return;
    case CC_ToolButton: {
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (tool == nullptr) {
            break;
        }
        QStyleOptionToolButton copy(*tool);
        if (flag(widget, "noMenuIndicator")) {
            copy.features &= ~QStyleOptionToolButton::HasMenu;
        }
        QProxyStyle::drawComplexControl(control, &copy, painter, widget);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void CustomStyle::drawComboBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    if (qstyleoption_cast<const QStyleOptionComboBox*>(option) == nullptr) {
        return;
    }
    // The arrow takes the text colour of this style's own palette, not the widget's.
    static const QPalette own = standardPalette();
    const Kit& k = kit();
    const QPalette::ColorGroup group = option->palette.currentColorGroup();
    painter->setRenderHint(QPainter::Antialiasing);
    const QFont font = painter->font();
    const bool lit
        = group != QPalette::Disabled && (option->state & (State_HasFocus | State_MouseOver | State_Selected));
    fillRounded(painter, option->rect, lit ? k.hover : k.idle, 2);
    QPalette::ColorGroup penGroup = QPalette::Active;
    if (group == QPalette::Inactive || group == QPalette::Disabled) {
        penGroup = group;
    }
    painter->setPen(own.color(penGroup, QPalette::WindowText));
    const QRect arrow = proxy()->subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
    drawCaret(painter, arrow, (option->state & State_Sunken) ? Caret::Up : Caret::Down);
    painter->setFont(font);
}

void CustomStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (slider == nullptr || qobject_cast<const QScrollBar*>(widget) == nullptr) {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    QRect groove = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarGroove, widget);
    QRect handle = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
    const QRect stepBack = proxy()->subControlRect(CC_ScrollBar, option, SC_ScrollBarSubLine, widget);
    if (slider->orientation == Qt::Horizontal) {
        const int d = stepBack.width();
        groove.adjust(-d, 0, d, 0);
        handle.adjust(-d, 0, d, 0);
    } else {
        const int d = stepBack.height();
        groove.adjust(0, -d, 0, d);
        handle.adjust(0, -d, 0, d);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(kit().dark);
    painter->drawRect(groove);
    fillRounded(painter, centred(handle, handle.width() - 2, handle.height() - 2), kit().idle, 5);
}

void CustomStyle::drawSlider(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (slider == nullptr || qobject_cast<const QSlider*>(widget) == nullptr) {
        return;
    }
    QStyleOptionSlider copy(*slider);
    QPalette& palette = copy.palette;
    palette.setColor(QPalette::All, QPalette::Window, kIdle);
    palette.setColor(QPalette::All, QPalette::Button, kHover);
    palette.setColor(QPalette::All, QPalette::Highlight, kSecondary);
    palette.setColor(QPalette::Disabled, QPalette::Window, kButton7f);
    palette.setColor(QPalette::Disabled, QPalette::Button, kButton7f);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, kIdle7f);
    palette.setColor(QPalette::Inactive, QPalette::Window, kButton);
    palette.setColor(QPalette::Inactive, QPalette::Button, kIdle);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, kHover);
    QProxyStyle::drawComplexControl(CC_Slider, &copy, painter, widget);
}
