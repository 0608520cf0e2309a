/*
 * Turns user input on the mute, volume and channel controls into signals, and shows the state that
 * the setters are given. A menu choice does not change the routing held here: it emits
 * routingChosen, and the owner answers with setRouting, which rebuilds the menu. The channel names
 * and the routing together decide the button's text, the menu entries and their check marks, so a
 * change of either rebuilds them all.
 */
#include "Presentation/Audio/AudioControlView.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

namespace {
constexpr int kVolumeWidth = 70;
using Mode = DalvAudio::ChannelRouting::Mode;
} // namespace

AudioControlView::AudioControlView(QWidget* parent)
    : QWidget(parent)
    , mMute(new QAction(this))
    , mMuteButton(new QToolButton(this))
    , mVolume(new QSlider(Qt::Horizontal, this))
    , mChannels(new QToolButton(this))
    , mMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("AudioControlView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    mMute->setObjectName(QStringLiteral("MuteAction"));
    mMute->setText(tr("Mute"));
    mMute->setToolTip(tr("Mute the sound (M)"));
    mMute->setShortcut(QKeySequence(Qt::Key_M));
    mMute->setCheckable(true);
    // Set by hand for the start, since toggled fires on a change alone.
    mMute->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    connect(mMute, &QAction::toggled, this, [this](bool muted) {
        mMute->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
        emit muteToggled(muted);
    });
    // This also adds the action to the button, which gives the M shortcut a widget to work
    // through.
    mMuteButton->setDefaultAction(mMute);
    mMuteButton->setAutoRaise(true);
    layout->addWidget(mMuteButton);

    mVolume->setObjectName(QStringLiteral("VolumeSlider"));
    mVolume->setRange(0, 100);
    mVolume->setValue(100);
    mVolume->setFixedWidth(kVolumeWidth);
    mVolume->setToolTip(tr("Volume"));
    connect(mVolume, &QSlider::valueChanged, this, &AudioControlView::volumeChanged);
    layout->addWidget(mVolume);

    mChannels->setObjectName(QStringLiteral("ChannelsButton"));
    mChannels->setToolTip(tr("Channels to the left and right outputs"));
    mChannels->setPopupMode(QToolButton::InstantPopup);
    mChannels->setMenu(mMenu);
    mChannels->setAutoRaise(true);
    layout->addWidget(mChannels);
    // No names are set yet, so the button starts disabled but with its routing text.
    rebuildMenu();
}

void AudioControlView::setChannels(const QStringList& names)
{
    mNames = names;
    rebuildMenu();
}

void AudioControlView::setRouting(const DalvAudio::ChannelRouting& routing)
{
    mRouting = routing;
    rebuildMenu();
}

// Signals are not blocked, because the toggled handler also swaps the icon. A real change
// therefore emits muteToggled; setting the same state again emits nothing.
void AudioControlView::setMuted(bool muted)
{
    mMute->setChecked(muted);
}

void AudioControlView::setVolume(int percent)
{
    // A volume set from code is not reported back as a user's change.
    const QSignalBlocker block(mVolume);
    mVolume->setValue(percent);
}

// Indices count from 0 and labels from 1. An index beyond the clip's channels wraps round: left 3
// with two channels gives 3 % 2 + 1, shown as 2. Without names there is nothing to wrap by, so it
// shows as 4.
QString AudioControlView::routingText() const
{
    const auto name = [this](int index) {
        return mNames.isEmpty() ? QString::number(index + 1) : QString::number(index % mNames.size() + 1);
    };
    switch (mRouting.mode) {
    case Mode::Downmix:
        return tr("Downmix");
    case Mode::Solo:
        return tr("Solo %1").arg(name(mRouting.solo));
    case Mode::Pair:
        break;
    }
    return tr("L %1 R %2").arg(name(mRouting.left), name(mRouting.right));
}

void AudioControlView::rebuildMenu()
{
    mMenu->clear();
    mChannels->setText(routingText());
    mChannels->setEnabled(!mNames.isEmpty());
    // Builds one submenu with an entry per channel. isChosen is asked at once, makeRouting when
    // the entry is triggered, so the connection keeps its own copy of it.
    const auto addChoices = [this](const QString& title, const auto& makeRouting, const auto& isChosen) {
        QMenu* sub = mMenu->addMenu(title);
        auto* group = new QActionGroup(sub);
        for (int c = 0; c < mNames.size(); ++c) {
            // A name from the clip is shown as written: its ampersands are no mnemonics.
            QAction* a = sub->addAction(QString(mNames[c]).replace(QLatin1Char('&'), QStringLiteral("&&")));
            a->setCheckable(true);
            a->setChecked(isChosen(c));
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, makeRouting, c] { emit routingChosen(makeRouting(c)); });
        }
    };
    // A new left channel keeps the right one if a pair is already set. Coming from solo or
    // downmix, right becomes the second channel, or the first in a mono clip: min(1, 1 - 1) is 0.
    addChoices(
        tr("Left"),
        [this](int c) { return DalvAudio::ChannelRouting{Mode::Pair, c, mRouting.mode == Mode::Pair ? mRouting.right : std::min(1, static_cast<int>(mNames.size()) - 1), 0}; },
        [this](int c) { return mRouting.mode == Mode::Pair && mRouting.left % std::max<int>(1, mNames.size()) == c; });
    addChoices(
        tr("Right"),
        [this](int c) { return DalvAudio::ChannelRouting{Mode::Pair, mRouting.mode == Mode::Pair ? mRouting.left : 0, c, 0}; },
        [this](int c) { return mRouting.mode == Mode::Pair && mRouting.right % std::max<int>(1, mNames.size()) == c; });
    addChoices(
        tr("Solo"), [](int c) { return DalvAudio::ChannelRouting{Mode::Solo, 0, 1, c}; },
        [this](int c) { return mRouting.mode == Mode::Solo && mRouting.solo % std::max<int>(1, mNames.size()) == c; });
    QAction* downmix = mMenu->addAction(tr("Downmix of all channels"));
    downmix->setObjectName(QStringLiteral("DownmixAction"));
    downmix->setCheckable(true);
    downmix->setChecked(mRouting.mode == Mode::Downmix);
    connect(downmix, &QAction::triggered, this, [this] { emit routingChosen({Mode::Downmix, 0, 1, 0}); });
}
