// Build tool: draws the colour panel's wheel pictures into a folder: color-wheel1.png (a hue ring
// 40 to 50 pixels from the centre of 100 x 100, blue at 0 degrees, red at 120, green at 240,
// counter-clockwise with y up), cross.png (white 2-pixel lines through the centre of 100 x 100) and
// handle.png (a white disc 10 pixels across).
// Usage: dalv_colorwheel <output folder>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The fully saturated hue whose channel rises toward the angle: blue at 0, red at 120, green at 240.
QColor hueAt(double radians)
{
    const double red = std::cos(radians - 2.0 * kPi / 3.0);
    const double green = std::cos(radians - 4.0 * kPi / 3.0);
    const double blue = std::cos(radians);
    const double low = std::min({red, green, blue});
    const double high = std::max({red, green, blue});
    const auto level = [&](double v) { return (v - low) / (high - low); };
    return QColor::fromRgbF(float(level(red)), float(level(green)), float(level(blue)));
}

QImage wheel()
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            const double dx = column + 0.5 - 50.0;
            const double dy = 50.0 - (row + 0.5);
            const double radius = std::hypot(dx, dy);
            // Coverage of the pixel by the ring, for smooth edges.
            const double coverage = std::clamp(std::min(radius - 40.0, 50.0 - radius) + 0.5, 0.0, 1.0);
            if (coverage <= 0.0)
                continue;
            QColor colour = hueAt(std::atan2(dy, dx));
            colour.setAlphaF(float(coverage));
            image.setPixelColor(column, row, colour);
        }
    }
    return image;
}

QImage cross()
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 49, 100, 2, Qt::white);
    painter.fillRect(49, 0, 2, 100, Qt::white);
    return image;
}

QImage handle()
{
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(0, 0, 10, 10));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "%s: cannot be created\n", argv[1]);
        return 1;
    }
    const struct {
        const char* name;
        QImage image;
    } pictures[] = {{"color-wheel1.png", wheel()}, {"cross.png", cross()}, {"handle.png", handle()}};
    for (const auto& picture : pictures) {
        const QString path = folder.filePath(QString::fromLatin1(picture.name));
        if (!picture.image.save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot be written\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
