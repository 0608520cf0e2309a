#pragma once

#include <QPalette>
#include <QProxyStyle>

// The application's dark look: a proxy over Fusion with its own palette, metrics, hints, tab style
// sheets, standard icons from the glyph icon set, and its own drawing of most controls.
// Widgets pick variants with boolean dynamic properties read while drawing: "isDanger",
// "isSecondary", "isFlat", "missingRequired", "checkboxAsRadio", "noMenuIndicator".
// Keeps no state of its own; GUI thread only.
class CustomStyle : public QProxyStyle {
    Q_OBJECT
public:
    CustomStyle();

    // Palettes for panels, each a default palette with only the named roles set.
    static QPalette secondaryTextPalette();
    static QPalette errorTextPalette();
    static QPalette textInputPalette();

    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    QPalette standardPalette() const override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    int pixelMetric(
        PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
        const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returnData = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;

private:
    void drawPushButtonPanel(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawCheckBoxIndicator(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawProgressBarGroove(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawComboBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawSlider(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
};
