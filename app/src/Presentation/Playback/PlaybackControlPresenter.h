#pragma once

#include "Presentation/Playback/PlayerEnums.h"

#include <QObject>

#include <cstdint>

class CurrentFrameRateWidget;
class IClipInfo;
class PlaybackControlModel;
class PlaybackControlView;
class QAction;
class QActionGroup;
class Timecode;
class Timeline;

// Drives the playback control strip: transport and repeat actions onto the model, the model and the
// active clip into the widgets, and the Space key application-wide; the arrow keys of the step and jump
// actions are left to a focused item view or text field. GUI thread; model signals from the render
// output thread arrive queued. View and model are not owned and are forgotten when destroyed.
class PlaybackControlPresenter : public QObject {
    Q_OBJECT

public:
    PlaybackControlPresenter(PlaybackControlView* view, PlaybackControlModel* model, QObject* parent);

    void setActiveClipInfo(const IClipInfo* clip);
    // The run ended because a frame could not be read: the rate display shows no measured rate.
    void onPlaybackFailed();

    Timeline* timeline() const { return mTimeline; }
    Timecode* timecode() const { return mTimecode; }
    CurrentFrameRateWidget* currentFrameRateWidget() const { return mCurrentFrameRate; }

signals:
    void selectedFrameRateChanged(PlayerEnums::FrameRate selectedFrameRate);
    void selectedFrameChanged(std::uint64_t frameId);

public slots:
    void onActiveFrameRateChanged(PlayerEnums::FrameRate activeFrameRate);
    void onActualFrameRateChanged(double actualFrameRate, double activeFrameRate);
    void onGuiDestroyed(QObject* deadObj);
    void onModelDestroyed(QObject* deadObj);
    void onPlayerStateChanged(PlayerEnums::PlayerState newVal);
    void onSliderPosChangedFromExternal(std::uint64_t frameId);
    void onSliderPosChangedFromGui(std::uint64_t frameId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addTransportAction(const char* objectName, const QString& text, const QString& toolTip,
        const QKeySequence& shortcut, const QIcon& icon, PlayerEnums::PlayerState state);
    void addRepeatAction(const char* objectName, const QString& text, const QString& toolTip, const QIcon& icon,
        PlayerEnums::RepeatMode mode);
    void checkAction(QAction* action);

    PlaybackControlView* mView;
    PlaybackControlModel* mModel;
    const IClipInfo* mActiveClip = nullptr;
    bool mPlaying = false; // the last state seen was PLAY or PLAYREVERSE
    QActionGroup* mGroup = nullptr;
    QAction* mStopAction = nullptr;
    QAction* mPlayAction = nullptr;
    QAction* mPlayReverseAction = nullptr;
    Timeline* mTimeline = nullptr;
    CurrentFrameRateWidget* mCurrentFrameRate = nullptr;
    Timecode* mTimecode = nullptr;
};
