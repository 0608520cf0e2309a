#pragma once

#include <QWidget>

#include <cstdint>

class DotWidget;
class QLabel;

// The measured playback rate with a green (reached) or red (missed) dot. The display changes at most
// once every 15 updates; a rate of 0 or less (nothing measured yet) is not shown and not counted.
class CurrentFrameRateWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool frameRateMatched READ frameRateMatched)

public:
    explicit CurrentFrameRateWidget(QWidget* parent);

    void setFrameRate(bool matched, double rate);
    // Back to the initial "0" with the dot off (no clip, a new clip or a new run); the next rate shows at once.
    void reset();

    bool frameRateMatched() const { return mMatched; }
    QString text() const;

private:
    DotWidget* mDot;
    QLabel* mLabel;
    std::uint64_t mUpdateCounter = 0;
    bool mMatched = false;
};
