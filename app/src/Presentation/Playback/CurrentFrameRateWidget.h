#pragma once

#include <QWidget>

#include <cstdint>

class DotWidget;
class QLabel;

// The measured playback rate with a green (reached) or red (missed) dot. The display changes at most
// once every 15 updates.
class CurrentFrameRateWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool frameRateMatched READ frameRateMatched)

public:
    explicit CurrentFrameRateWidget(QWidget* parent);

    void setFrameRate(bool matched, double rate);
    // No clip: the text shown before any playback, the dot off; the next rate shows at once.
    void clear();

    bool frameRateMatched() const { return mMatched; }
    QString text() const;

private:
    DotWidget* mDot;
    QLabel* mLabel;
    std::uint64_t mUpdateCounter = 0;
    bool mMatched = false;
};
