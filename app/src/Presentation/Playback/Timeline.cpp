#include "Presentation/Playback/Timeline.h"

#include "Presentation/Playback/TriangleIndicator.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kBarHeight = 12;
}

Timeline::Timeline(QWidget* parent)
    : QWidget(parent)
    , mIndicator(new TriangleIndicator(this))
{
    mIndicator->setObjectName(QStringLiteral("timeLineTriangleIndicator"));
    setFixedHeight(30);
    placeIndicator();
}

void Timeline::setRange(int first, int last)
{
    mLower = first;
    mUpper = last;
    placeIndicator();
    update();
}

void Timeline::setPosition(int position, bool notify)
{
    // A reversed range clamps to its lower bound rather than failing.
    mPosition = std::max(mLower, std::min(position, mUpper));
    // The bar does not show the position: moving the triangle repaints its old and new places only.
    placeIndicator();
    if (notify) {
        emit selectedFrameChanged(static_cast<std::uint64_t>(std::max(mPosition, 0)));
    }
}

void Timeline::onSetPosition(int pos)
{
    setPosition(pos, false);
}

int Timeline::positionToX(int position) const
{
    if (mUpper == mLower) {
        return mMargin;
    }
    const qint64 span = static_cast<qint64>(width()) - 2 * mMargin;
    return static_cast<int>(
        mMargin + (static_cast<qint64>(position) - mLower) * span / (static_cast<qint64>(mUpper) - mLower));
}

int Timeline::xToPosition(int x) const
{
    const int span = width() - 2 * mMargin;
    if (span <= 0) {
        return mLower;
    }
    const int offset = std::clamp(x, mMargin, width() - mMargin) - mMargin;
    return static_cast<int>(mLower + (static_cast<qint64>(mUpper) - mLower) * offset / span);
}

void Timeline::placeIndicator()
{
    mIndicator->move(positionToX(mPosition) - mIndicator->width() / 2, height() - mIndicator->height() - kBarHeight);
}

void Timeline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 127, 204));
    painter.drawRect(QRect(QPoint(mMargin, height() - kBarHeight), QPoint(width() - 1 - mMargin, height() - 1)));
}

void Timeline::selectAt(double x)
{
    setPosition(xToPosition(static_cast<int>(std::lround(x))), true);
}

void Timeline::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        selectAt(event->position().x());
    }
    QWidget::mousePressEvent(event);
}

void Timeline::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        selectAt(event->position().x());
    }
    QWidget::mouseMoveEvent(event);
}

void Timeline::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeIndicator();
}

void Timeline::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeIndicator();
}
