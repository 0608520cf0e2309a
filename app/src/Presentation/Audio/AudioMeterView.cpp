/*
 * Paints the level bars and clip lights directly, with the note as a child label below them.
 * setLevels replaces the shown levels, and their number decides how many bars there are. barRect
 * fixes each bar's place, and painting, tool tips and clicks all rely on it. A click emits
 * clipLightClicked and leaves the light as it is, until new levels show it cleared.
 */
#include "Presentation/Audio/AudioMeterView.h"

#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kBarWidth = 6;
constexpr int kBarGap = 2;
constexpr int kClipLightHeight = 4;
constexpr int kBarsHeight = 32;

// Height fraction of a level on the bar.
double fraction(float db)
{
    // Linear in decibels: with a floor of -60, -18 gives 42 / 60 = 0.7 and -9 gives 0.85. Levels
    // outside the range are clamped to an empty or a full bar.
    const float floor = DalvAudio::LevelMeter::kFloorDb;
    return std::clamp((db - floor) / -floor, 0.0f, 1.0f);
}

} // namespace

AudioMeterView::AudioMeterView(QWidget* parent) : QWidget(parent), mNote(new QLabel(this))
{
    setObjectName(QStringLiteral("AudioMeterView"));
    auto* layout = new QVBoxLayout(this);
    // The top margin keeps the note clear of the bars, which are painted and so unknown to the
    // layout.
    layout->setContentsMargins(0, kBarsHeight + 2, 0, 0);
    layout->setSpacing(0);
    mNote->setObjectName(QStringLiteral("AudioNote"));
    QFont small = mNote->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    mNote->setFont(small);
    mNote->setWordWrap(true);
    mNote->hide();
    layout->addWidget(mNote);
    setToolTip(tr("Sound levels per channel (dBFS): peak, RMS and held peak; click a clip light to clear it"));
    setAccessibleName(tr("Sound levels"));
    describe();
}

void AudioMeterView::setChannelNames(const QStringList& names)
{
    // Skips the accessible description when nothing changed.
    if (names == mNames)
        return;
    mNames = names;
    describe();
}

QString AudioMeterView::channelName(int channel) const
{
    // An index past the names, or an empty name, falls back to the number counted from 1.
    if (channel >= 0 && channel < mNames.size() && !mNames[channel].isEmpty())
        return mNames[channel];
    return QString::number(channel + 1);
}

// Names as many channels as there are levels, not as there are names, so it has to run again when
// either changes.
void AudioMeterView::describe()
{
    if (mLevels.empty()) {
        setAccessibleDescription(tr("No audio"));
        return;
    }
    QStringList bars;
    for (int c = 0; c < static_cast<int>(mLevels.size()); ++c)
        bars << channelName(c);
    setAccessibleDescription(tr("Channels: %1").arg(bars.join(QStringLiteral(", "))));
}

bool AudioMeterView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int c = barAt(help->pos());
        if (c >= 0) {
            const DalvAudio::LevelMeter::Levels& l = mLevels[static_cast<std::size_t>(c)];
            // The floor is the lowest level shown, so a value at or under it reads as "below" the
            // floor instead of as a number.
            const auto db = [](float v) {
                return v <= DalvAudio::LevelMeter::kFloorDb ? tr("below %1").arg(DalvAudio::LevelMeter::kFloorDb, 0, 'f', 0)
                                                            : QString::number(v, 'f', 1);
            };
            // All the texts go into one arg call, so a percent sign in a channel name is not taken
            // for a placeholder. The tip is tied to the bar's rectangle.
            QToolTip::showText(help->globalPos(),
                tr("Channel %1: peak %2 dBFS, RMS %3 dBFS%4")
                    .arg(channelName(c), db(l.peakDb), db(l.rmsDb), l.clipped ? tr(", clipped") : QString()),
                this, barRect(c));
            return true;
        }
    }
    return QWidget::event(event);
}

QSize AudioMeterView::sizeHint() const
{
    const int channels = std::max<int>(1, static_cast<int>(mLevels.size()));
    // Wide enough for the bars or for the "No audio" text, and at least 120 pixels: 16 channels
    // need 16 * 8 + 2 = 130.
    const int width = std::max(channels * (kBarWidth + kBarGap) + 2, fontMetrics().horizontalAdvance(tr("No audio")) + 4);
    return {std::max(width, 120), kBarsHeight + 2 + (mNote->isVisible() ? mNote->sizeHint().height() : 0)};
}

QSize AudioMeterView::minimumSizeHint() const
{
    return sizeHint();
}

void AudioMeterView::setLevels(const std::vector<DalvAudio::LevelMeter::Levels>& levels)
{
    const bool resized = levels.size() != mLevels.size();
    mLevels = levels;
    // A new count changes the width and the described channels; new values alone need just a
    // repaint.
    if (resized) {
        updateGeometry();
        describe();
    }
    update();
}

void AudioMeterView::setNote(const QString& note)
{
    mNote->setText(note);
    mNote->setToolTip(note);
    mNote->setVisible(!note.isEmpty());
    updateGeometry();
}

QString AudioMeterView::note() const
{
    return mNote->text();
}

QRect AudioMeterView::barsArea() const
{
    return {0, 0, width(), kBarsHeight};
}

// Bars are 8 pixels apart after a 1-pixel margin, so channel 2 starts at x = 17. Below the clip
// light and a 1-pixel gap, 32 - 4 - 1 = 27 pixels of height remain.
QRect AudioMeterView::barRect(int channel) const
{
    return {1 + channel * (kBarWidth + kBarGap), kClipLightHeight + 1, kBarWidth, kBarsHeight - kClipLightHeight - 1};
}

void AudioMeterView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (mLevels.empty()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(barsArea(), Qt::AlignCenter, tr("No audio"));
        return;
    }
    const int n = static_cast<int>(mLevels.size());
    for (int c = 0; c < n; ++c) {
        const DalvAudio::LevelMeter::Levels& l = mLevels[static_cast<std::size_t>(c)];
        const QRect bar = barRect(c);
        p.fillRect(bar, QColor(30, 30, 30));
        // Rounds to the nearest pixel: -18 dB is 0.7 * 27 = 18.9, drawn 19 high.
        const auto heightOf = [&](float db) { return static_cast<int>(fraction(db) * bar.height() + 0.5); };
        const int peak = heightOf(l.peakDb);
        const int rms = heightOf(l.rmsDb);
        p.fillRect(QRect(bar.left(), bar.bottom() + 1 - peak, bar.width(), peak), QColor(80, 150, 80));
        // Drawn over the peak bar, so the darker peak colour shows just where it rises above the
        // RMS.
        p.fillRect(QRect(bar.left(), bar.bottom() + 1 - rms, bar.width(), rms), QColor(90, 220, 90));
        // A held peak at the floor draws no line, so silent channels stay empty.
        if (l.holdDb > DalvAudio::LevelMeter::kFloorDb) {
            const int hold = bar.bottom() + 1 - heightOf(l.holdDb);
            p.fillRect(QRect(bar.left(), std::max(bar.top(), hold), bar.width(), 1), QColor(240, 240, 120));
        }
        p.fillRect(QRect(bar.left(), 0, bar.width(), kClipLightHeight), l.clipped ? QColor(240, 40, 40) : QColor(60, 30, 30));
    }
    // Ticks across the bars.
    p.setPen(QColor(200, 200, 200, 160));
    // The ticks run from the first bar to the last. There is at least one bar here, since the
    // empty case returned above.
    const QRect first = barRect(0);
    const int right = barRect(n - 1).right();
    for (const float db : kTicksDb) {
        const int y = first.bottom() + 1 - static_cast<int>(fraction(db) * first.height() + 0.5);
        p.drawLine(first.left(), y, right, y);
    }
}

// The whole column counts, clip light included, and the gaps do not: bar 0 covers x 1 to 6 and bar
// 1 starts at 9, so x = 7 gives -1.
int AudioMeterView::barAt(const QPoint& at) const
{
    for (int c = 0; c < static_cast<int>(mLevels.size()); ++c) {
        const QRect bar = barRect(c);
        if (at.x() >= bar.left() && at.x() <= bar.right() && at.y() >= 0 && at.y() < kBarsHeight)
            return c;
    }
    return -1;
}

void AudioMeterView::mousePressEvent(QMouseEvent* event)
{
    const int c = barAt(event->position().toPoint());
    if (c >= 0) {
        emit clipLightClicked(c);
        return;
    }
    QWidget::mousePressEvent(event);
}
