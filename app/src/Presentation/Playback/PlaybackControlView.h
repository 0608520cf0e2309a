#pragma once

#include "Presentation/Playback/PlayerEnums.h"

#include <QFrame>

#include <map>

class QAction;
class QComboBox;
class QHBoxLayout;
class QIcon;
class QMenu;
class QPushButton;
class QToolBar;

// The strip under the viewer: transport tool bar and repeat button centred in the top row, the frame
// rate choice in the right-hand corner, the timeline in the bottom row. Passive: the presenter adds the
// actions and widgets.
class PlaybackControlView : public QFrame {
    Q_OBJECT

public:
    // The choosable rates and their labels, in key order.
    static const std::map<PlayerEnums::FrameRate, QString> frameRateLabels;

    explicit PlaybackControlView(QWidget* parent);

    void addPlaybackAction(QAction* action);
    void addRepeatAction(QAction* action);
    void setActiveRepeatAction(QAction* action);
    void setRepeatIcon(const QIcon& icon);
    void addToBottomRow(QWidget* widget);
    // Keeps the transport centred: the left spacer takes the corner's new width.
    void addToRightCorner(QWidget* widget);
    // Shows the rate's entry without signalling; a rate without a label selects nothing.
    void setActiveFrameRate(PlayerEnums::FrameRate rate);

    QToolBar* transportToolBar() const { return mToolBar; }
    QPushButton* repeatButton() const { return mRepeatButton; }
    QMenu* repeatMenu() const { return mRepeatMenu; }
    QComboBox* frameRateCombo() const { return mFrameRateCombo; }

signals:
    void selectedFrameRateChanged(PlayerEnums::FrameRate selectedFrameRate);

private:
    QToolBar* mToolBar;
    QPushButton* mRepeatButton;
    QMenu* mRepeatMenu;
    QComboBox* mFrameRateCombo;
    QWidget* mLeftSpacer;
    QWidget* mRightCorner;
    QHBoxLayout* mRightCornerLayout;
    QHBoxLayout* mBottomRow;
};
