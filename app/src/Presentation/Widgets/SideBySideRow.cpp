#include "Presentation/Widgets/SideBySideRow.h"

#include <QBoxLayout>
#include <QResizeEvent>

#include <algorithm>

SideBySideRow::SideBySideRow(QWidget* first, QWidget* second, int spacing, Qt::Alignment leftAlignment, QWidget* parent)
    : QWidget(parent), mFirst(first), mSecond(second), mLayout(new QBoxLayout(QBoxLayout::LeftToRight, this)),
      mSpacing(spacing)
{
    // The row reports its own smallest size (the stacked one); the layout must not raise it.
    mLayout->setSizeConstraint(QLayout::SetNoConstraint);
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->setSpacing(0);
    const bool firstRight = leftAlignment.testFlag(Qt::AlignRight);
    if (firstRight)
        mLayout->addStretch(1);
    mLayout->addWidget(mFirst, 0, firstRight ? Qt::AlignRight : Qt::AlignLeft);
    mLayout->addSpacing(spacing);
    if (!firstRight)
        mLayout->addStretch(1);
    mLayout->addWidget(mSecond, 0, Qt::AlignRight);
}

int SideBySideRow::sideBySideWidth() const
{
    return mFirst->sizeHint().width() + mSpacing + mSecond->sizeHint().width();
}

QSize SideBySideRow::minimumSizeHint() const
{
    const QSize first = mFirst->isHidden() ? QSize() : mFirst->minimumSizeHint().expandedTo(mFirst->minimumSize());
    const QSize second = mSecond->isHidden() ? QSize() : mSecond->minimumSizeHint().expandedTo(mSecond->minimumSize());
    const int width = std::max(first.width(), second.width());
    const int height = mStacked ? first.height() + mSpacing + second.height() : std::max(first.height(), second.height());
    return {std::max(width, 0), std::max(height, 0)};
}

QSize SideBySideRow::sizeHint() const
{
    const QSize first = mFirst->sizeHint();
    const QSize second = mSecond->sizeHint();
    if (mStacked)
        return {std::max(first.width(), second.width()), first.height() + mSpacing + second.height()};
    return {sideBySideWidth(), std::max(first.height(), second.height())};
}

void SideBySideRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width() < sideBySideWidth());
}

void SideBySideRow::arrange(bool stacked)
{
    if (stacked == mStacked)
        return;
    mStacked = stacked;
    mLayout->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    updateGeometry();
}
