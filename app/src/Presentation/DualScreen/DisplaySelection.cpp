/*
 * Keeps two indices into parallel lists of display rectangles and repairs them when the displays
 * change. Index checks use the available list.
 */
#include "Presentation/DualScreen/DisplaySelection.h"

#include <utility>

namespace DalvQt::DualScreen {

QRect DisplaySelection::at(const QList<QRect>& list, int index)
{
    return index >= 0 && index < list.size() ? list[index] : QRect();
}

void DisplaySelection::setScreens(const QList<QRect>& available, const QList<QRect>& full)
{
    // Compared before the list is replaced; with an equal count, indices still in range survive.
    const bool sameCount = available.size() == mAvailable.size();
    mAvailable = available;
    mFull = full.isEmpty() ? available : full;
    const int fallbackPanel = mAvailable.size() >= 2 ? 1 : 0;
    if (sameCount) {
        if (!inRange(mViewerIndex)) {
            mViewerIndex = 0;
        }
        if (!inRange(mPanelIndex)) {
            mPanelIndex = fallbackPanel;
        }
    } else {
        mViewerIndex = 0;
        mPanelIndex = fallbackPanel;
    }
}

bool DisplaySelection::setViewer(int index)
{
    if (!inRange(index)) {
        return false;
    }
    // With viewer 0 and panel 1, setViewer(1) moves the panels to 0, so the roles do not collide.
    if (index == mPanelIndex) {
        mPanelIndex = mViewerIndex;
    }
    mViewerIndex = index;
    return true;
}

bool DisplaySelection::setPanel(int index)
{
    if (!inRange(index)) {
        return false;
    }
    if (index == mViewerIndex) {
        mViewerIndex = mPanelIndex;
    }
    mPanelIndex = index;
    return true;
}

void DisplaySelection::swap() { std::swap(mViewerIndex, mPanelIndex); }

bool DisplaySelection::selectByRects(const QRect& viewerRect, const QRect& panelRect, const QRect& panelFrame)
{
    int panel = -1;
    // The full frame is tried first; the available rectangle serves when the frame is invalid or
    // not found.
    if (panelFrame.isValid()) {
        panel = int(mFull.indexOf(panelFrame));
    }
    if (panel < 0) {
        panel = int(mAvailable.indexOf(panelRect));
    }
    if (panel < 0) {
        return false;
    }
    int viewer = -1;
    for (int i = 0; i < mAvailable.size(); ++i) {
        if (i != panel && mAvailable[i] == viewerRect) {
            viewer = i;
            break;
        }
    }
    if (viewer < 0) {
        // Without a match the viewer takes display 1 if the panels have 0, otherwise display 0.
        // With a single display both indices are 0.
        viewer = panel == 0 && mAvailable.size() >= 2 ? 1 : 0;
    }
    mViewerIndex = viewer;
    mPanelIndex = panel;
    return true;
}

} // namespace DalvQt::DualScreen
