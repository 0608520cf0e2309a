#pragma once

#include <QStringList>
#include <QWidget>

#include <cstdint>

class QLabel;

// The current position as timecode or frame count, or the clip's duration, in one of five modes picked
// from a menu that a left click opens.
class Timecode : public QWidget {
    Q_OBJECT

public:
    explicit Timecode(QWidget* parent);

    // Stores the clip's values; the text follows with the next setFrame.
    void setClip(std::uint64_t startFrameNumber, std::uint64_t durationFrames, int dropFrame, double frameRate);
    void setFrame(std::uint64_t frame);
    // No clip: the clip's values are dropped and the text is the one shown before any clip.
    void clear();

    // 0 "TC Timecode" .. 4 "Duration in Frames"; out-of-range values are ignored.
    void setMode(int mode);
    int mode() const { return mMode; }
    const QStringList& modeNames() const { return mModeNames; }
    QString text() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();

    QLabel* mLabel;
    QStringList mModeNames;
    int mMode = 0;
    double mFrameRate = 24.0;
    int mDropFrame = 0;
    std::uint64_t mCurrentFrame = 0;
    std::uint64_t mStartFrameNumber = 0;
    std::uint64_t mDuration = 0;
};
