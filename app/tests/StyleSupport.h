#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

// The QApplication of the style tests, set up as main does: resources, CustomStyle with its
// palette, the application fonts. Once per process.
void ensureStyledApplication();

// Swaps the embedded resource set for one of the partial sets the tests build
// ("missing-black", "missing-regular", "missing-symbols") for the life of the object.
class PartialResources {
public:
    explicit PartialResources(const char* name);
    ~PartialResources();
    PartialResources(const PartialResources&) = delete;
    PartialResources& operator=(const PartialResources&) = delete;

private:
    QString mPath;
};

// The widget drawn into an image of its own size (device pixel ratio 1).
QImage grabWidget(QWidget& widget);

// "#rrggbb" or "#rrggbbaa" of a pixel, for readable failures.
QString pixelName(const QImage& image, int x, int y);
QString colourName(const QColor& colour);

// Colours equal to within one step per channel (blending rounds).
bool near(const QColor& a, const QColor& b);

// The colour of a pixel after source-over blending colour onto background.
QColor blended(const QColor& colour, const QColor& background);
