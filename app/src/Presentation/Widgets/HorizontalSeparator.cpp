#include "Presentation/Widgets/HorizontalSeparator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

HorizontalSeparator::HorizontalSeparator(QWidget* parent, const QString& text)
    : QWidget(parent)
    , mRow(new QHBoxLayout)
    , mCaption(new QLabel(text, this))
{
    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Plain);
    line->setLineWidth(1);
    mRow->setSpacing(10);
    mRow->setContentsMargins(0, 5, 0, 5);
    if (!text.isEmpty()) {
        placeCaption();
    } else {
        mCaption->hide(); // outside the row until it gets a text
    }
    mRow->addWidget(line, 1, Qt::AlignVCenter);
    setLayout(mRow);
}

void HorizontalSeparator::setText(const QString& text)
{
    mCaption->setText(text);
    if (!text.isEmpty()) {
        placeCaption();
    }
}

void HorizontalSeparator::placeCaption()
{
    mRow->removeWidget(mCaption);
    mRow->insertWidget(0, mCaption, 0, Qt::AlignLeft | Qt::AlignVCenter);
    mCaption->show();
}
