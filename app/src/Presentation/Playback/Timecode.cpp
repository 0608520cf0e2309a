#include "Presentation/Playback/Timecode.h"

#include "Utils/TimecodeUtils.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <limits>

namespace {

// Frame indices beyond the int range saturate instead of wrapping.
int toFrameIndex(std::uint64_t value)
{
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    return static_cast<int>(value > kMax ? kMax : value);
}

QString timecodeText(std::uint64_t frameIndex, int dropFrame, double frameRate)
{
    const bool drop = dropFrame != 0;
    return QString::fromStdString(
        TimecodeUtils::toString(TimecodeUtils::fromFrameIndex(toFrameIndex(frameIndex), drop, frameRate), drop));
}

} // namespace

namespace {
const char* const kNoClipText = "00:00:00:00";
}

Timecode::Timecode(QWidget* parent)
    : QWidget(parent)
    , mLabel(new QLabel(QLatin1String(kNoClipText), this))
    , mModeNames({tr("TC Timecode"), tr("TC Framecount (relative)"), tr("TC Framecount (absolute)"), tr("Duration"),
          tr("Duration in Frames")})
{
    mLabel->setObjectName(QStringLiteral("TimecodeLabel"));
    mLabel->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mLabel);
}

void Timecode::setClip(std::uint64_t startFrameNumber, std::uint64_t durationFrames, int dropFrame, double frameRate)
{
    mStartFrameNumber = startFrameNumber;
    mDuration = durationFrames;
    mDropFrame = dropFrame;
    mFrameRate = frameRate;
}

void Timecode::setFrame(std::uint64_t frame)
{
    mCurrentFrame = frame;
    refresh();
}

void Timecode::clear()
{
    setClip(0, 0, 0, 24.0);
    mCurrentFrame = 0;
    mLabel->setText(QLatin1String(kNoClipText));
}

void Timecode::setMode(int mode)
{
    if (mode < 0 || mode >= mModeNames.size()) {
        return;
    }
    mMode = mode;
    refresh();
}

QString Timecode::text() const
{
    return mLabel->text();
}

void Timecode::refresh()
{
    switch (mMode) {
    case 0:
        mLabel->setText(timecodeText(mStartFrameNumber + mCurrentFrame, mDropFrame, mFrameRate));
        break;
    case 1:
        mLabel->setText(QString::number(mCurrentFrame));
        break;
    case 2:
        mLabel->setText(QString::number(mCurrentFrame + mStartFrameNumber));
        break;
    case 3:
        mLabel->setText(timecodeText(mDuration, mDropFrame, mFrameRate));
        break;
    default:
        mLabel->setText(QString::number(mDuration));
        break;
    }
}

void Timecode::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QMenu menu(this);
    QList<QAction*> actions;
    for (const QString& name : mModeNames) {
        actions << menu.addAction(name);
    }
    menu.setActiveAction(actions.value(mMode));
    QAction* chosen = menu.exec(event->globalPosition().toPoint());
    const auto index = actions.indexOf(chosen);
    if (index >= 0) {
        setMode(static_cast<int>(index));
    }
}
