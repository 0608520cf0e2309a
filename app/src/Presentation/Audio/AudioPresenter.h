#pragma once

#include "DalvAudio/ChannelRouting.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>

class AudioControlView;
class AudioMeterView;
class QTimer;

namespace DalvQt {
class AudioPlayback;
}

// Joins the sound controls and meters to the playback: the controls' choices go to the playback and are
// kept for the application (written on a thread of the presenter's own), the meters are read from the
// playback at the screen's pace. GUI thread. The playback and views are not owned.
class AudioPresenter : public QObject {
    Q_OBJECT

public:
    static constexpr int kMeterIntervalMs = 33;

    AudioPresenter(DalvQt::AudioPlayback* playback, AudioControlView* controls, AudioMeterView* meters,
        QObject* parent = nullptr);
    ~AudioPresenter() override;

    // The clip's channel count (0: no sound).
    void setChannelCount(int channels);
    // The clip's channel names where its metadata names them (see IClipInfo::soundChannelNames); each channel
    // is listed by its number, and its name where it has one.
    void setChannelNames(const QStringList& names);
    void setNote(const QString& note);

private:
    void applyAndKeep();

    DalvQt::AudioPlayback* mPlayback;
    AudioControlView* mControls;
    AudioMeterView* mMeters;
    QTimer* mTimer;
    DalvAudio::ChannelRouting mRouting;
    int mVolume = 100;
    bool mMuted = false;
    int mChannelCount = -1;
    QStringList mNames;
    QThreadPool mSettingsWriter;
};
