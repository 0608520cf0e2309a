#include "Presentation/Playback/PlaybackControlPresenter.h"

#include "Core/Clip/IClipInfo.h"
#include "Presentation/Playback/CurrentFrameRateWidget.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlView.h"
#include "Presentation/Playback/Timecode.h"
#include "Presentation/Playback/Timeline.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/ViewerFocus/ViewerFocusMode.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>
#include <limits>

namespace {

// The keys of the step and jump shortcuts, pressed without modifiers (keypad arrows included).
bool isArrowKey(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier
        && (key.key() == Qt::Key_Left || key.key() == Qt::Key_Right || key.key() == Qt::Key_Up
            || key.key() == Qt::Key_Down);
}

int toTimelineFrame(std::uint64_t frame)
{
    return static_cast<int>(std::min<std::uint64_t>(frame, std::numeric_limits<int>::max()));
}

} // namespace

PlaybackControlPresenter::PlaybackControlPresenter(
    PlaybackControlView* view, PlaybackControlModel* model, QObject* parent)
    : QObject(parent)
    , mView(view)
    , mModel(model)
{
    // Without a model nothing is built: the view is not this presenter's to drive.
    if (mModel == nullptr) {
        mView = nullptr;
        return;
    }
    connect(mModel, &QObject::destroyed, this, &PlaybackControlPresenter::onModelDestroyed);
    connect(mModel, &PlaybackControlModel::playerStateChanged, this, &PlaybackControlPresenter::onPlayerStateChanged);
    if (mView == nullptr) {
        return;
    }
    mView->setEnabled(false);
    connect(mView, &QObject::destroyed, this, &PlaybackControlPresenter::onGuiDestroyed);

    mGroup = new QActionGroup(this);
    mGroup->setExclusive(true);
    addTransportAction("PrevClipAction", tr("Start Frame"), tr("Start Frame [arrow key down]"),
        QKeySequence(Qt::Key_Down), Icons::firstFrame(), PlayerEnums::CLIPBACK);
    addTransportAction("PrevFrameAction", tr("Previous Frame"), tr("Previous Frame [left arrow key]"),
        QKeySequence(Qt::Key_Left), Icons::previousFrame(), PlayerEnums::STEPBACK);
    mPlayReverseAction = addTransportAction("PlayReverseAction", tr("Play Reverse"), tr("Start reverse Playback"),
        QKeySequence(), Icons::playReverse(), PlayerEnums::PLAYREVERSE);
    mStopAction = addTransportAction(
        "StopAction", tr("Stop"), tr("Stop Playback [space]"), QKeySequence(), Icons::stop(), PlayerEnums::STOP);
    mPlayAction = addTransportAction(
        "PlayAction", tr("Start"), tr("Start Playback [space]"), QKeySequence(), Icons::play(), PlayerEnums::PLAY);
    addTransportAction("NextFrameAction", tr("Next Frame"), tr("Next Frame [right arrow key]"),
        QKeySequence(Qt::Key_Right), Icons::nextFrame(), PlayerEnums::STEPFORWARD);
    addTransportAction("NextClipAction", tr("Last Frame"), tr("Last Frame [arrow key up]"), QKeySequence(Qt::Key_Up),
        Icons::lastFrame(), PlayerEnums::CLIPNEXT);

    addRepeatAction("NoRepeatAction", tr("Once"), tr("Play once"), Icons::playOnce(), PlayerEnums::RepeatMode::ONCE);
    addRepeatAction(
        "RepeatAction", tr("Loop"), tr("Repeat clip in a loop"), Icons::loop(), PlayerEnums::RepeatMode::REPEAT);
    addRepeatAction("PingPongAction", tr("Ping Pong"), tr("Play Clip back and forth"), Icons::pingPong(),
        PlayerEnums::RepeatMode::PINGPONG);

    connect(mView, &PlaybackControlView::selectedFrameRateChanged, this,
        &PlaybackControlPresenter::selectedFrameRateChanged);

    mTimeline = new Timeline(mView);
    mTimeline->setObjectName(QStringLiteral("PlaybackControlTimeline"));
    mView->addToBottomRow(mTimeline);
    connect(mTimeline, &Timeline::selectedFrameChanged, this, &PlaybackControlPresenter::onSliderPosChangedFromGui);
    connect(
        mModel, &PlaybackControlModel::frameDisplayed, this, &PlaybackControlPresenter::onSliderPosChangedFromExternal);

    mCurrentFrameRate = new CurrentFrameRateWidget(mView);
    mView->addToRightCorner(mCurrentFrameRate);

    mTimecode = new Timecode(mView);
    mTimecode->setFixedSize(mTimecode->fontMetrics().boundingRect(QStringLiteral("00:00:00:00")).size() + QSize(4, 0));
    mTimecode->setObjectName(QStringLiteral("TimecodeObject"));
    mView->addToRightCorner(mTimecode);

    qApp->installEventFilter(this);
}

QAction* PlaybackControlPresenter::addTransportAction(const char* objectName, const QString& text,
    const QString& toolTip, const QKeySequence& shortcut, const QIcon& icon, PlayerEnums::PlayerState state)
{
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(objectName));
    action->setText(text);
    action->setToolTip(toolTip);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
    }
    action->setCheckable(true);
    action->setIcon(icon);
    mGroup->addAction(action);
    mView->addPlaybackAction(action);
    connect(action, &QAction::triggered, this, [this, state] {
        if (mModel != nullptr) {
            mModel->setPlayerState(state);
        }
    });
    return action;
}

void PlaybackControlPresenter::addRepeatAction(const char* objectName, const QString& text, const QString& toolTip,
    const QIcon& icon, PlayerEnums::RepeatMode mode)
{
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(objectName));
    action->setText(text);
    action->setToolTip(toolTip);
    action->setIcon(icon);
    mView->addRepeatAction(action);
    if (mode == PlayerEnums::RepeatMode::ONCE) {
        mView->setActiveRepeatAction(action);
    }
    connect(action, &QAction::triggered, this, [this, action, mode] {
        if (mView != nullptr) {
            mView->setRepeatIcon(action->icon());
        }
        if (mModel != nullptr) {
            mModel->setRepeatMode(mode);
        }
        if (mView != nullptr) {
            mView->setActiveRepeatAction(action);
        }
    });
}

void PlaybackControlPresenter::checkAction(QAction* action)
{
    if (action != nullptr) {
        action->setChecked(true);
    }
}

void PlaybackControlPresenter::setActiveClipInfo(const IClipInfo* clip)
{
    if (clip == mActiveClip) {
        return;
    }
    mActiveClip = clip;
    if (mView == nullptr) {
        return;
    }
    // The measured rate belongs to the clip it was measured on.
    if (mCurrentFrameRate != nullptr)
        mCurrentFrameRate->reset();
    mView->setEnabled(clip != nullptr);
    if (clip != nullptr) {
        if (mModel != nullptr) {
            mModel->setPlayerState(PlayerEnums::STOP);
        }
        checkAction(mStopAction);
        const std::uint64_t count = clip->frameCount();
        mTimeline->setRange(0, count == 0 ? 0 : toTimelineFrame(count - 1));
        mTimecode->setClip(
            clip->startFrameNumber(), count, clip->staticMetadata().projectRate.dropframe ? 1 : 0, clip->frameRate());
    } else {
        // An exclusive group keeps one action checked; lift it to clear both.
        mGroup->setExclusive(false);
        mPlayAction->setChecked(false);
        mStopAction->setChecked(false);
        mGroup->setExclusive(true);
        mTimeline->setRange(0, 0);
        // Nothing of the clip before stays on show.
        mTimecode->clear();
        if (mCurrentFrameRate != nullptr)
            mCurrentFrameRate->reset();
    }
}

void PlaybackControlPresenter::onPlaybackFailed()
{
    if (mView != nullptr && mCurrentFrameRate != nullptr)
        mCurrentFrameRate->reset();
}

void PlaybackControlPresenter::onPlayerStateChanged(PlayerEnums::PlayerState newVal)
{
    const bool started = PlayerEnums::isPlaying(newVal) && !mPlaying;
    mPlaying = PlayerEnums::isPlaying(newVal);
    if (mView == nullptr) {
        return;
    }
    // A new run shows its own rate, not the last one of an earlier run.
    if (started && mCurrentFrameRate != nullptr) {
        mCurrentFrameRate->reset();
    }
    switch (newVal) {
    case PlayerEnums::STOP:
        checkAction(mStopAction);
        break;
    case PlayerEnums::PLAY:
        checkAction(mPlayAction);
        break;
    case PlayerEnums::PLAYREVERSE:
        checkAction(mPlayReverseAction);
        break;
    default:
        break;
    }
}

void PlaybackControlPresenter::onSliderPosChangedFromGui(std::uint64_t frameId)
{
    if (mView != nullptr) {
        mTimecode->setFrame(frameId);
    }
    if (mModel != nullptr) {
        mModel->setPlayerState(PlayerEnums::STOP);
    }
    emit selectedFrameChanged(frameId);
}

void PlaybackControlPresenter::onSliderPosChangedFromExternal(std::uint64_t frameId)
{
    // Frames come queued from the render thread: one that arrives after its clip went shows nothing.
    if (mView == nullptr || mActiveClip == nullptr) {
        return;
    }
    mTimecode->setFrame(frameId);
    mTimeline->setPosition(toTimelineFrame(frameId), false);
}

void PlaybackControlPresenter::onActiveFrameRateChanged(PlayerEnums::FrameRate activeFrameRate)
{
    if (mView != nullptr) {
        mView->setActiveFrameRate(activeFrameRate);
    }
}

void PlaybackControlPresenter::onActualFrameRateChanged(double actualFrameRate, double activeFrameRate)
{
    // Rates come queued from the render chain: one that arrives after a stop or a clip change was measured
    // on the run before it.
    if (!mPlaying || mActiveClip == nullptr) {
        return;
    }
    if (mCurrentFrameRate != nullptr && mView != nullptr) {
        mCurrentFrameRate->setFrameRate(actualFrameRate >= activeFrameRate - 0.5, actualFrameRate);
    }
}

void PlaybackControlPresenter::onModelDestroyed(QObject*)
{
    mModel = nullptr;
    if (mView != nullptr) {
        mView->setEnabled(false);
        disconnect(this, nullptr, mView, nullptr);
    }
}

void PlaybackControlPresenter::onGuiDestroyed(QObject*)
{
    mView = nullptr;
    mTimeline = nullptr;
    mTimecode = nullptr;
    mCurrentFrameRate = nullptr;
}

bool PlaybackControlPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && isArrowKey(*static_cast<QKeyEvent*>(event))
        && DalvQt::ViewerFocus::usesArrowKeys(watched)) {
        // An accepted override hands the key to the focused list or text field instead of the
        // transport shortcuts.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space) {
        return QObject::eventFilter(watched, event);
    }
    // Space is typed in text inputs and left to a modal dialog, like the other application-wide keys.
    if (!DalvQt::ViewerFocus::isGlobalKeyAllowed(
            QApplication::focusWidget(), QApplication::activeModalWidget() != nullptr)) {
        return QObject::eventFilter(watched, event);
    }
    if (mActiveClip != nullptr && mModel != nullptr) {
        mModel->setPlayerState(mModel->playerState() == PlayerEnums::PLAY ? PlayerEnums::STOP : PlayerEnums::PLAY);
    }
    return true;
}
