#pragma once

#include "DalvAudio/ChannelRouting.h"

#include <QStringList>
#include <QWidget>

class QAction;
class QMenu;
class QSlider;
class QToolButton;

// The sound controls of the transport strip: mute, volume (0-100 %) and the channels button, whose menu
// chooses the channel for each output, the downmix or one channel solo. Only displays and forwards.
class AudioControlView : public QWidget {
    Q_OBJECT

public:
    explicit AudioControlView(QWidget* parent = nullptr);

    // The clip's channels, in order, as listed ("1", "2 Boom", ...).
    void setChannels(const QStringList& names);
    void setRouting(const DalvAudio::ChannelRouting& routing);
    void setMuted(bool muted);
    void setVolume(int percent);

    QAction* muteAction() const { return mMute; }
    QToolButton* channelsButton() const { return mChannels; }
    QMenu* channelsMenu() const { return mMenu; }
    QSlider* volumeSlider() const { return mVolume; }

signals:
    void muteToggled(bool muted);
    void volumeChanged(int percent);
    void routingChosen(DalvAudio::ChannelRouting routing);

private:
    void rebuildMenu();
    QString routingText() const;

    QAction* mMute;
    QToolButton* mMuteButton;
    QSlider* mVolume;
    QToolButton* mChannels;
    QMenu* mMenu;
    QStringList mNames;
    DalvAudio::ChannelRouting mRouting;
};
