#pragma once

#include <QList>
#include <QObject>
#include <QRect>

class QScreen;

namespace DalvQt::DualScreen {

// The displays as rectangles, the primary first, then the others in the platform's order, and a
// notice whenever one is added, removed, moved or resized or the primary changes. This one reads
// QGuiApplication's screens; tests derive and report rectangles of their own. GUI thread only.
class ScreenProvider : public QObject {
    Q_OBJECT
public:
    explicit ScreenProvider(QObject* parent = nullptr);

    // Available areas (without panels and docks of the desktop).
    virtual QList<QRect> availableGeometries() const;
    virtual QList<QRect> fullGeometries() const;
    int screenCount() const { return int(availableGeometries().size()); }

signals:
    void screensChanged();

private:
    void watch(QScreen* screen);
};

} // namespace DalvQt::DualScreen
