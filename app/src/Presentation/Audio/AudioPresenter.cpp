/*
 * Connects the sound controls and meters to the playback and remembers the sound settings. The
 * constructor loads them and applies them to both the view and the playback; later user changes
 * update the members and go through applyAndKeep. A timer polls the playback's levels, and their
 * number also tells when the channel list must be rebuilt.
 */
#include "Presentation/Audio/AudioPresenter.h"

#include "BoundaryLayer/Audio/AudioPlayback.h"
#include "Presentation/Audio/AudioControlView.h"
#include "Presentation/Audio/AudioMeterView.h"
#include "Utils/AppSettings.h"

#include <QAction>
#include <QTimer>

AudioPresenter::AudioPresenter(
    DalvQt::AudioPlayback* playback, AudioControlView* controls, AudioMeterView* meters, QObject* parent)
    : QObject(parent), mPlayback(playback), mControls(controls), mMeters(meters), mTimer(new QTimer(this))
{
    // One thread runs the writes in the order they were queued, so the newest settings are stored
    // last.
    mSettingsWriter.setMaxThreadCount(1);
    mRouting = DalvAudio::ChannelRouting::fromText(AppSettings::soundRouting().toStdString());
    mVolume = AppSettings::soundVolume();
    mMuted = AppSettings::soundMuted();
    mControls->setRouting(mRouting);
    mControls->setVolume(mVolume);
    // Set before the signals are connected, so the loaded state is not written back.
    mControls->setMuted(mMuted);
    mPlayback->setRouting(mRouting);
    mPlayback->setVolume(static_cast<float>(mVolume) / 100.0f);
    mPlayback->setMuted(mMuted);

    connect(mControls, &AudioControlView::muteToggled, this, [this](bool muted) {
        mMuted = muted;
        applyAndKeep();
    });
    connect(mControls, &AudioControlView::volumeChanged, this, [this](int percent) {
        mVolume = percent;
        applyAndKeep();
    });
    connect(mControls, &AudioControlView::routingChosen, this, [this](DalvAudio::ChannelRouting routing) {
        mRouting = routing;
        // The view does not take over a chosen routing by itself, so it is handed back to update
        // the menu.
        mControls->setRouting(routing);
        applyAndKeep();
    });
    connect(mMeters, &AudioMeterView::clipLightClicked, this, [this](int channel) {
        mPlayback->resetClipLight(static_cast<std::size_t>(channel));
        // Shows the cleared light at once instead of at the next timer tick.
        mMeters->setLevels(mPlayback->levels());
    });
    connect(mPlayback, &DalvQt::AudioPlayback::deviceNoteChanged, this, &AudioPresenter::setNote);
    connect(mTimer, &QTimer::timeout, this, [this] {
        const auto levels = mPlayback->levels();
        if (static_cast<int>(levels.size()) != mChannelCount)
            setChannelCount(static_cast<int>(levels.size()));
        mMeters->setLevels(levels);
    });
    mTimer->start(kMeterIntervalMs);
}

AudioPresenter::~AudioPresenter()
{
    // Lets queued writes finish, so a change made just before closing is kept.
    mSettingsWriter.waitForDone();
}

void AudioPresenter::setChannelCount(int channels)
{
    mChannelCount = channels;
    QStringList names;
    for (int c = 0; c < channels; ++c) {
        // Missing or blank names leave the bare number: "Boom" and "" become "1 Boom" and "2".
        const QString name = c < mNames.size() ? mNames[c].simplified() : QString();
        names << (name.isEmpty() ? QString::number(c + 1) : QStringLiteral("%1 %2").arg(c + 1).arg(name));
    }
    mControls->setChannels(names);
    mMeters->setChannelNames(names);
    mMeters->setLevels(mPlayback->levels());
}

void AudioPresenter::setChannelNames(const QStringList& names)
{
    if (names == mNames)
        return;
    mNames = names;
    // While the count is negative the names are just kept, for the first setChannelCount to use.
    if (mChannelCount >= 0)
        setChannelCount(mChannelCount);
}

void AudioPresenter::setNote(const QString& note)
{
    mMeters->setNote(note);
}

void AudioPresenter::applyAndKeep()
{
    mPlayback->setRouting(mRouting);
    mPlayback->setVolume(static_cast<float>(mVolume) / 100.0f);
    mPlayback->setMuted(mMuted);
    // The values are copied here, so the writer thread does not read members that the user may be
    // changing.
    const QString routing = QString::fromStdString(mRouting.toText());
    const int volume = mVolume;
    const bool muted = mMuted;
    mSettingsWriter.start([routing, volume, muted] { AppSettings::setSound(routing, volume, muted); });
}
