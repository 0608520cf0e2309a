#include "Presentation/Playback/PlaybackControlView.h"

#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/ToolbarSeparator.h"
#include "Utils/UiHelpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// A button that opens a menu of its own: drawn and sized with the menu arrow of a button with a menu.
class MenuArrowButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        return QPushButton::sizeHint() + QSize(style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this), 0);
    }

protected:
    void initStyleOption(QStyleOptionButton* option) const override
    {
        QPushButton::initStyleOption(option);
        option->features |= QStyleOptionButton::HasMenu;
    }
};

} // namespace

const std::map<PlayerEnums::FrameRate, QString> PlaybackControlView::frameRateLabels = {
    {PlayerEnums::FPS_1, QStringLiteral("1")},
    {PlayerEnums::FPS_2, QStringLiteral("2")},
    {PlayerEnums::FPS_5, QStringLiteral("5")},
    {PlayerEnums::FPS_10, QStringLiteral("10")},
    {PlayerEnums::FPS_23_976, QStringLiteral("23.976")},
    {PlayerEnums::FPS_24, QStringLiteral("24")},
    {PlayerEnums::FPS_25, QStringLiteral("25")},
    {PlayerEnums::FPS_29_97, QStringLiteral("29.97")},
    {PlayerEnums::FPS_30, QStringLiteral("30")},
    {PlayerEnums::FPS_48, QStringLiteral("48")},
    {PlayerEnums::FPS_50, QStringLiteral("50")},
    {PlayerEnums::FPS_59_94, QStringLiteral("59.94")},
    {PlayerEnums::FPS_60, QStringLiteral("60")},
    {PlayerEnums::FPS_AUTO, QStringLiteral("Auto")},
    {PlayerEnums::FPS_MAX, QStringLiteral("Maximum")},
};

PlaybackControlView::PlaybackControlView(QWidget* parent)
    : QFrame(parent)
    , mToolBar(new QToolBar(QStringLiteral("PlayerControl"), this))
    , mRepeatButton(new MenuArrowButton(this))
    , mRepeatMenu(new QMenu(this))
    , mFrameRateCombo(new QComboBox(this))
    , mLeftSpacer(new QWidget(this))
    , mRightCorner(new QWidget(this))
    , mRightCornerLayout(new QHBoxLayout(mRightCorner))
    , mBottomRow(new QHBoxLayout)
{
    mRepeatButton->setFlat(true);
    mRepeatButton->setIcon(Icons::playOnce());
    mRepeatButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Shown with popup rather than as the button's own menu, which opens in a blocking loop: a press from an
    // accessibility tool returns at once and the tool reaches the menu's modes.
    connect(mRepeatButton, &QPushButton::pressed, this, [this] {
        mRepeatMenu->popup(mRepeatButton->mapToGlobal(QPoint(0, mRepeatButton->height())));
    });
    // The button shows only an icon: its name and the mode it shows are told to accessibility tools.
    mRepeatButton->setObjectName(QStringLiteral("RepeatButton"));
    mRepeatButton->setAccessibleName(tr("Repeat mode"));

    mFrameRateCombo->setObjectName(QStringLiteral("FrameRateCombo"));
    for (const auto& [rate, label] : frameRateLabels) {
        mFrameRateCombo->addItem(label, QVariant::fromValue(rate));
    }
    connect(mFrameRateCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            emit selectedFrameRateChanged(mFrameRateCombo->itemData(index).value<PlayerEnums::FrameRate>());
        }
    });

    auto* rateIcon = new QLabel(this);
    const int iconSize = scaledFontSize(16);
    rateIcon->setPixmap(Icons::frameRate().pixmap(iconSize, iconSize));

    mRightCornerLayout->setContentsMargins(0, 0, 0, 0);
    mRightCornerLayout->setSpacing(5);
    mRightCornerLayout->addWidget(new ToolbarSeparator(false, mRightCorner));
    rateIcon->setParent(mRightCorner);
    mRightCornerLayout->addWidget(rateIcon);
    mFrameRateCombo->setParent(mRightCorner);
    mRightCornerLayout->addWidget(mFrameRateCombo);

    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(10, 0, 10, 5);
    topRow->addWidget(mLeftSpacer);
    topRow->addStretch(1);
    topRow->addWidget(mToolBar, 0, Qt::AlignCenter);
    topRow->addWidget(mRepeatButton);
    topRow->addStretch(1);
    topRow->addWidget(mRightCorner);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Shadow);
    line->setLineWidth(1);
    line->setContentsMargins(0, 0, 0, 0);

    mBottomRow->setContentsMargins(10, 0, 10, 10);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 5);
    layout->addLayout(topRow);
    layout->addWidget(line);
    layout->addLayout(mBottomRow);
    mLeftSpacer->setFixedSize(mRightCorner->sizeHint());
}

void PlaybackControlView::addPlaybackAction(QAction* action)
{
    mToolBar->addAction(action);
}

void PlaybackControlView::addRepeatAction(QAction* action)
{
    mRepeatMenu->addAction(action);
}

void PlaybackControlView::setActiveRepeatAction(QAction* action)
{
    mRepeatMenu->setActiveAction(action);
    mRepeatButton->setAccessibleDescription(action != nullptr ? action->text() : QString());
}

void PlaybackControlView::setRepeatIcon(const QIcon& icon)
{
    mRepeatButton->setIcon(icon);
}

void PlaybackControlView::addToBottomRow(QWidget* widget)
{
    mBottomRow->addWidget(widget);
}

void PlaybackControlView::addToRightCorner(QWidget* widget)
{
    widget->setParent(mRightCorner);
    mRightCornerLayout->addWidget(widget);
    mRightCorner->adjustSize();
    mLeftSpacer->setFixedSize(mRightCorner->size());
}

void PlaybackControlView::setActiveFrameRate(PlayerEnums::FrameRate rate)
{
    const QSignalBlocker blocker(mFrameRateCombo);
    const auto found = frameRateLabels.find(rate);
    mFrameRateCombo->setCurrentIndex(found == frameRateLabels.end() ? -1 : mFrameRateCombo->findText(found->second));
}
