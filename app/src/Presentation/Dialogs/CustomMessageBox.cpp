#include "Presentation/Dialogs/CustomMessageBox.h"

#include "Utils/AppPaths.h"
#include "Utils/UiHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include <utility>

namespace {

constexpr int kIconSide = 64;
constexpr int kMinimumWidth = 380;
constexpr int kMinimumHeight = 130;

QFont boxFont(const char* style)
{
    return QFontDatabase::font(QStringLiteral("Roboto"), QLatin1String(style), scaledFontSize(12));
}

QPixmap iconPixmap(const QIcon& icon)
{
    return icon.pixmap(QSize(kIconSide, kIconSide), QIcon::Normal, QIcon::Off);
}

} // namespace

CustomMessageBox::CustomMessageBox(Type type, const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent)
    , mIconLabel(new QLabel)
    , mTitleLabel(new QLabel)
    , mTextLabel(new QLabel)
    , mInformativeLabel(new QLabel)
{
    setWindowTitle(tr(AppPaths::kDisplayName));
    setModal(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    setIconFromType(type);

    mTitleLabel->setText(title);
    mTextLabel->setText(text);
    mTitleLabel->setWordWrap(false);
    mTextLabel->setWordWrap(true);
    mInformativeLabel->setWordWrap(true);

    mTitleLabel->setFont(boxFont("Bold"));
    mTextLabel->setFont(boxFont("Regular"));
    mInformativeLabel->setFont(boxFont("Regular"));

    if (!text.isEmpty()) {
        if (QFontMetrics(mTextLabel->font()).horizontalAdvance(text) > kWrapWidth) {
            mTextLabel->setMinimumWidth(kWrapWidth);
        } else {
            mTextLabel->setWordWrap(false);
        }
    }

    mListContainer = new QWidget(this);
    mListLayout = new QVBoxLayout(mListContainer);
    mListLayout->setContentsMargins(10, 0, 0, 0);
    mListLayout->setSpacing(5);
    mIconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    mFooterCheckBox = new QCheckBox(this);
    mFooterCheckBox->hide();
    connect(mFooterCheckBox, &QCheckBox::toggled, this, &CustomMessageBox::footerCheckBoxToggled);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addSpacing(15);
    header->addWidget(mIconLabel, 0, Qt::AlignCenter);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    header->addLayout(column, 1);
    column->addWidget(mTitleLabel);
    if (!text.isEmpty()) {
        column->addWidget(mTextLabel);
    } else {
        // Kept as an unlaid-out hidden child so that it is owned; a text set later is not shown.
        mTextLabel->setParent(this);
        mTextLabel->hide();
    }
    column->addWidget(mListContainer);
    column->addWidget(mInformativeLabel);
    column->addWidget(mFooterCheckBox);

    mListContainer->hide();
    mInformativeLabel->hide();
    mInformativeLabel->setTextFormat(Qt::RichText);
    mInformativeLabel->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    mInformativeLabel->setOpenExternalLinks(false);

    mButtonRow = new QHBoxLayout;
    mButtonRow->addStretch(1);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 15, 20, 15);
    top->setSpacing(10);
    top->addLayout(header, 0);
    top->addStretch(1);
    top->addLayout(mButtonRow, 0);
    // The minimum size is set by fitMinimumSizeToWidth, which counts the wrapped lines.
    top->setSizeConstraint(QLayout::SetNoConstraint);

    connect(mInformativeLabel, &QLabel::linkActivated, this, &CustomMessageBox::onFooterLinkActivated);
}

bool CustomMessageBox::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        fitMinimumSizeToWidth();
    }
    return handled;
}

void CustomMessageBox::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fitMinimumSizeToWidth();
}

void CustomMessageBox::fitMinimumSizeToWidth()
{
    QLayout* top = layout();
    if (top == nullptr) {
        return;
    }
    const QSize least = top->totalMinimumSize().expandedTo(QSize(kMinimumWidth, kMinimumHeight));
    const int width = std::max(this->width(), least.width());
    const int height = top->hasHeightForWidth() ? std::max(least.height(), top->totalHeightForWidth(width))
                                                : least.height();
    if (minimumSize() != QSize(least.width(), height)) {
        // Grows the box when it is smaller, which comes back here once with the new size.
        setMinimumSize(least.width(), height);
    }
}

void CustomMessageBox::setIconFromType(Type type)
{
    QStyle::StandardPixmap pixmap{};
    switch (type) {
    case Information:
        pixmap = QStyle::SP_MessageBoxInformation;
        break;
    case Warning:
        pixmap = QStyle::SP_MessageBoxWarning;
        break;
    case Critical:
        pixmap = QStyle::SP_MessageBoxCritical;
        break;
    case Question:
        pixmap = QStyle::SP_MessageBoxQuestion;
        break;
    case NoIcon:
        return;
    default:
        mIconLabel->setPixmap(QPixmap());
        return;
    }
    mIconLabel->setPixmap(iconPixmap(QApplication::style()->standardIcon(pixmap, nullptr, nullptr)));
}

void CustomMessageBox::setTitle(const QString& title)
{
    mTitleLabel->setText(title);
}

void CustomMessageBox::setText(const QString& text)
{
    mTextLabel->setText(text);
}

void CustomMessageBox::setIcon(const QIcon& icon)
{
    mIconLabel->setPixmap(iconPixmap(icon));
}

void CustomMessageBox::setInformativeText(const QString& text)
{
    mInformativeLabel->setText(text);
    mInformativeLabel->show();
}

void CustomMessageBox::setListItems(const QList<QPair<QString, QString>>& items)
{
    while (QLayoutItem* item = mListLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [rowTitle, rowText] : items) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* bullet = new QLabel(QString(QChar(0x2022)));
        bullet->setFont(boxFont("Regular"));
        rowLayout->addWidget(bullet, 0, Qt::AlignTop | Qt::AlignHCenter);
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(5);
        if (!rowTitle.isEmpty()) {
            auto* titleLabel = new QLabel(rowTitle);
            QFont bold = boxFont("Bold");
            bold.setWeight(QFont::Bold);
            titleLabel->setFont(bold);
            texts->addWidget(titleLabel, 0);
        }
        if (!rowText.isEmpty()) {
            auto* textLabel = new QLabel(rowText);
            textLabel->setFont(boxFont("Regular"));
            textLabel->setWordWrap(true);
            texts->addWidget(textLabel, 1);
        }
        rowLayout->addLayout(texts, 1);
        mListLayout->addWidget(row);
    }
    mListContainer->show();
}

void CustomMessageBox::setFooterCheckBox(const QString& text, bool checked)
{
    mFooterCheckBox->setText(text);
    mFooterCheckBox->setChecked(checked);
    mFooterCheckBox->show();
}

bool CustomMessageBox::isFooterCheckBoxChecked() const
{
    return mFooterCheckBox->isChecked();
}

void CustomMessageBox::addButton(const QString& text, std::function<void()> handler, ButtonStyle style)
{
    if (mButtons.size() >= kMaxButtons) {
        return;
    }
    auto* button = new QPushButton(text, this);
    if (style == Default) {
        button->setDefault(true);
    } else if (style == Danger) {
        button->setProperty("isDanger", true);
        // A dialog makes a focused auto-default button its default; a danger button never is.
        button->setAutoDefault(false);
    }
    mButtons.append(button);
    mButtonRow->addWidget(button);
    if (handler) {
        connect(button, &QPushButton::clicked, this, [handler = std::move(handler)] { handler(); });
    } else {
        connect(button, &QPushButton::clicked, this, [this, button] { emit buttonClicked(mButtons.indexOf(button)); });
    }
}

void CustomMessageBox::clearButtons()
{
    for (QPushButton* button : std::as_const(mButtons)) {
        mButtonRow->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    mButtons.clear();
}

void CustomMessageBox::onFooterLinkActivated(const QString& link)
{
    emit footerLinkClicked(link);
}

int CustomMessageBox::runWithOk(
    Type type, ButtonStyle okStyle, QWidget* parent, const QString& title, const QString& text)
{
    CustomMessageBox box(type, title, text, parent);
    box.addButton(tr("OK"), [&box] { box.accept(); }, okStyle);
    return box.exec();
}

int CustomMessageBox::information(QWidget* parent, const QString& title, const QString& text)
{
    return runWithOk(Information, Default, parent, title, text);
}

int CustomMessageBox::warning(QWidget* parent, const QString& title, const QString& text)
{
    return runWithOk(Warning, Default, parent, title, text);
}

int CustomMessageBox::critical(QWidget* parent, const QString& title, const QString& text)
{
    return runWithOk(Critical, Danger, parent, title, text);
}
