#include "Presentation/Widgets/FadingLabel.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

FadingLabel::FadingLabel(QWidget* parent)
    : QLabel(parent)
    , mEffect(new QGraphicsOpacityEffect(this))
    , mAnimation(new QPropertyAnimation(mEffect, "opacity", this))
{
    setGraphicsEffect(mEffect);
    mEffect->setOpacity(0.0);
    mAnimation->setStartValue(1.0);
    mAnimation->setEndValue(0.0);
    connect(mAnimation, &QPropertyAnimation::finished, this, &QWidget::hide);
}

void FadingLabel::showAndFade(int stayMs, int fadeMs)
{
    mAnimation->stop();
    mEffect->setOpacity(1.0);
    mAnimation->setDuration(fadeMs);
    show();
    QTimer::singleShot(stayMs, Qt::PreciseTimer, this, [this] { mAnimation->start(); });
}
