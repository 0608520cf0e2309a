#include "Presentation/Playback/CurrentFrameRateWidget.h"

#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Widgets/DotWidget.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr std::uint64_t kUpdateEvery = 15;
const char* const kNoRateText = "0";
}

CurrentFrameRateWidget::CurrentFrameRateWidget(QWidget* parent)
    : QWidget(parent)
    , mDot(new DotWidget(this))
    , mLabel(new QLabel(QLatin1String(kNoRateText), this))
{
    mDot->setFixedSize(4, 4);
    mLabel->setMinimumWidth(mLabel->fontMetrics().horizontalAdvance(QStringLiteral("24.00")));
    mLabel->setPalette(CustomStyle::secondaryTextPalette());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(mDot);
    layout->addWidget(mLabel);
}

void CurrentFrameRateWidget::setFrameRate(bool matched, double rate)
{
    if (!(rate > 0.0)) {
        return;
    }
    if (mUpdateCounter >= 1 && mUpdateCounter < kUpdateEvery) {
        ++mUpdateCounter;
        return;
    }
    mLabel->setText(QStringLiteral("%1").arg(rate, 0, 'f', 2));
    mMatched = matched;
    mDot->setActive(matched);
    mUpdateCounter = 1;
}

void CurrentFrameRateWidget::reset()
{
    mLabel->setText(QLatin1String(kNoRateText));
    mMatched = false;
    mDot->setActive(false);
    mUpdateCounter = 0;
}

QString CurrentFrameRateWidget::text() const
{
    return mLabel->text();
}
