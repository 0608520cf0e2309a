#pragma once

#include "DalvAudio/LevelMeter.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;

// One bar per channel: RMS filled, peak above it, the held peak as a line, from -60 to 0 dBFS with ticks at
// -18 and -9; a clip light over each bar that holds until clicked. "No audio" without channels, and a
// note under the bars. Each bar is named by its channel's number and, where the clip names it, its name: in
// its tool tip and in the view's accessible description. Only displays and forwards the clicks.
class AudioMeterView : public QWidget {
    Q_OBJECT

public:
    static constexpr float kTicksDb[] = {-18.0f, -9.0f};

    explicit AudioMeterView(QWidget* parent = nullptr);

    void setLevels(const std::vector<DalvAudio::LevelMeter::Levels>& levels);
    void setNote(const QString& note);
    // The channels' labels in order ("1 Boom", "2"); a bar beyond them is named by its number.
    void setChannelNames(const QStringList& names);
    QString channelName(int channel) const;
    QString note() const;
    const std::vector<DalvAudio::LevelMeter::Levels>& levels() const { return mLevels; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clipLightClicked(int channel);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect barsArea() const;
    QRect barRect(int channel) const;
    int barAt(const QPoint& at) const;
    void describe();

    std::vector<DalvAudio::LevelMeter::Levels> mLevels;
    QStringList mNames;
    QLabel* mNote;
};
