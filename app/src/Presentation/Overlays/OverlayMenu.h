#pragma once

#include <QMenu>

class OverlayModel;
class QAction;

// The viewer toolbar's "Overlays" menu: the info box and frame lines (the toolbar presenter's actions),
// safe areas, the centre cross, an aspect mask with its opacity, and zebras. Its checkable actions follow
// the model; their shortcuts act in the window that holds the menu's button. GUI thread only.
class OverlayMenu : public QMenu {
    Q_OBJECT
public:
    OverlayMenu(OverlayModel* model, QAction* showInfo, QAction* showFramelines, QWidget* parent);

    // For the toolbar: every action with a shortcut, to be added to a visible widget.
    QList<QAction*> shortcutActions() const;
    QAction* zebrasAction() const { return mZebras; }
    // The pixel probe tool, on or off (not kept in the settings).
    QAction* probeAction() const { return mProbe; }

private:
    void syncFromModel();

    OverlayModel* mModel;
    QAction* mShowInfo;
    QAction* mShowFramelines;
    QAction* mActionSafe = nullptr;
    QAction* mTitleSafe = nullptr;
    QAction* mCentreCross = nullptr;
    QList<QAction*> mMasks; // the first is "None"
    QList<QAction*> mOpacities;
    QAction* mFalseColour = nullptr;
    QAction* mZebras = nullptr;
    QAction* mZebraBand = nullptr;
    QAction* mProbe = nullptr;
};
