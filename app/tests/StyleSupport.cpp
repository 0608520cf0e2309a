/*
 * Prepares the one styled application that the tests share and turns widgets and pixels into
 * values they can compare. Resources are registered before the fonts are loaded, and the style is
 * installed before its palette is read.
 */
#include "StyleSupport.h"

#include "BuildPaths.h"

#include "TestHome.h"

#include "Core/EmbeddedResources.h"
#include "Presentation/Style/CustomStyle.h"
#include "Utils/UiHelpers.h"

#include <QApplication>
#include <QFontDatabase>
#include <QResource>
#include <QWidget>

#include <gtest/gtest.h>

void ensureStyledApplication()
{
    // The static initialiser runs on the first call; later calls do nothing.
    static const bool ready = [] {
        registerEmbeddedResources();
        ensureApplication();
        QApplication::setStyle(new CustomStyle);
        QApplication::setPalette(QApplication::style()->standardPalette());
        // A negative result leaves the default font in place.
        if (loadApplicationFonts() >= 0) {
            QApplication::setFont(
                QFontDatabase::font(QStringLiteral("Roboto"), QStringLiteral("Regular"), scaledFontSize(12)));
        }
        return true;
    }();
    (void)ready;
}

PartialResources::PartialResources(const char* name)
    : mPath(QString::fromUtf8(BuildPaths::testRccDir()) + QStringLiteral("/%1.rcc").arg(QLatin1String(name)))
{
    // The full set goes first, or files absent from the partial set would still be found.
    unregisterEmbeddedResources();
    EXPECT_TRUE(QResource::registerResource(mPath)) << mPath.toStdString();
}

PartialResources::~PartialResources()
{
    QResource::unregisterResource(mPath);
    registerEmbeddedResources();
}

QImage grabWidget(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    // Pixels the widget leaves unpainted keep alpha 0.
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

QString colourName(const QColor& colour)
{
    return colour.alpha() == 255 ? colour.name(QColor::HexRgb)
                                 : colour.name(QColor::HexRgb) + QString::asprintf("%02x", colour.alpha());
}

QString pixelName(const QImage& image, int x, int y)
{
    return colourName(image.pixelColor(x, y));
}

QColor blended(const QColor& colour, const QColor& background)
{
    const double a = colour.alphaF();
    auto mix = [a](int c, int b) { return qRound(c * a + b * (1.0 - a)); };
    return QColor(mix(colour.red(), background.red()), mix(colour.green(), background.green()),
        mix(colour.blue(), background.blue()));
}

bool near(const QColor& a, const QColor& b)
{
    // Alpha counts too, so a translucent pixel does not match an opaque colour.
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1
        && qAbs(a.alpha() - b.alpha()) <= 1;
}
