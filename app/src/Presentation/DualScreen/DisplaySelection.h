#pragma once

#include <QList>
#include <QRect>

namespace DalvQt::DualScreen {

// Which display shows the viewer and which the panels, as positions in the display lists (primary
// first). A position outside the lists stands for a null rectangle.
class DisplaySelection {
public:
    // full defaults to available when empty. A changed number of displays resets the choice.
    void setScreens(const QList<QRect>& available, const QList<QRect>& full);
    // false outside the list; taking the other role's display swaps the two.
    bool setViewer(int index);
    bool setPanel(int index);
    void swap();
    // Chooses the displays of a stored layout; false (nothing changes) when its panel display is
    // not present.
    bool selectByRects(const QRect& viewerRect, const QRect& panelRect, const QRect& panelFrame);

    const QList<QRect>& availableGeometries() const { return mAvailable; }
    const QList<QRect>& fullGeometries() const { return mFull; }
    int viewerIndex() const { return mViewerIndex; }
    int panelIndex() const { return mPanelIndex; }
    QRect viewerAvailable() const { return at(mAvailable, mViewerIndex); }
    QRect panelAvailable() const { return at(mAvailable, mPanelIndex); }
    QRect panelFull() const { return at(mFull, mPanelIndex); }

private:
    static QRect at(const QList<QRect>& list, int index);
    bool inRange(int index) const { return index >= 0 && index < mAvailable.size(); }

    QList<QRect> mAvailable;
    QList<QRect> mFull;
    int mViewerIndex = 0;
    int mPanelIndex = 1;
};

} // namespace DalvQt::DualScreen
