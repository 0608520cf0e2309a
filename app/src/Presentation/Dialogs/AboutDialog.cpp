#include "Presentation/Dialogs/AboutDialog.h"

#include "DalvLib/ImageUtils.h"
#include "DalvLib/Input/MxfSource.h"
#include "Utils/AppPaths.h"
#include "Utils/UiHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QTextDocument>

#ifndef DALV_MAKER_HOST
#define DALV_MAKER_HOST "www.ulvo.example"
#endif

namespace {

constexpr const char* kProductName = AppPaths::kDisplayName;
constexpr int kTitleSize = 45;
constexpr int kVersionSize = 18;
constexpr int kDetailSize = 14;
constexpr int kCopyrightSize = 12;
constexpr int kIconWidth = 250;
constexpr int kLogoWidth = 150;

// The first family registered from the font file, or empty with the warning "<name> cannot be loaded !".
QString titleFamily(const char* name)
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/%1.otf").arg(QLatin1String(name)));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (id < 0) {
        qWarning("%s cannot be loaded !", name);
    }
    return families.value(0);
}

QLabel* titleLabel(const QString& text, const QString& family, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font(family, scaledFontSize(kTitleSize));
    if (weight > 0) {
        font.setWeight(QFont::Weight(weight));
    }
    label->setFont(font);
    return label;
}

QLabel* textLabel(const QString& text, int pointSize, Qt::TextFormat format, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(format);
    QFont font = label->font();
    font.setPointSize(scaledFontSize(pointSize));
    label->setFont(font);
    return label;
}

QLabel* pictureLabel(const QString& resource, int width, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const QPixmap pixmap(resource);
    label->setPixmap(pixmap);
    label->setScaledContents(true);
    if (!pixmap.isNull()) {
        label->setFixedSize(pixmap.scaledToWidth(width, Qt::SmoothTransformation).size());
    }
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), mLayout(new QGridLayout(this))
{
    setWindowFlags(windowFlags() | Qt::Dialog);
    setWindowTitle(QStringLiteral("About ") + QLatin1String(kProductName));

    const QImage background(QStringLiteral(":/images/horse.png"));
    setFixedSize(background.size());
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(background));
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::white));
    setPalette(palette);

    mLayout->setContentsMargins(50, 20, 50, 20);

    auto* icon = pictureLabel(QStringLiteral(":/icons/DALV_App_Icon.png"), kIconWidth, this);

    const QString book = titleFamily("FuturaStd-Book");
    const QString light = titleFamily("FuturaStd-Light");
    const QString medium = titleFamily("FuturaStd-Medium");
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addStretch();
    titleRow->addWidget(titleLabel(QStringLiteral("ULVO"), medium, 0, this));
    titleRow->addWidget(titleLabel(QStringLiteral("Dalvren"), light, 300, this));
    titleRow->addWidget(titleLabel(QStringLiteral("Viewer"), book, 0, this));

    auto* version = textLabel(QStringLiteral("Version ") + applicationTitle(), kVersionSize, Qt::PlainText, this);
    auto* sdk = textLabel(QStringLiteral("ULVO Image SDK Version ") + QString::fromStdString(DalvLib::imageSdkVersion()),
                          kDetailSize, Qt::AutoText, this);
    auto* mxf = textLabel(QStringLiteral("ULVO MXF Library Version ") +
                              QString::fromStdString(DalvLib::Input::getMxfLibraryVersion()),
                          kDetailSize, Qt::AutoText, this);
    auto* licence = textLabel(
        tr("This software is provided under the <a href=\"https://%1/en/legal/software-licence\" "
           "style=\"color:#3daee9;\">ULVO software licence</a>.")
            .arg(QLatin1String(DALV_MAKER_HOST)),
        kDetailSize, Qt::RichText, this);
    licence->setOpenExternalLinks(true);
    licence->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                     Qt::LinksAccessibleByKeyboard);
    auto* logo = pictureLabel(QStringLiteral(":/icons/Ulvo_logo.svg"), kLogoWidth, this);
    auto* copyright =
        textLabel(tr("Copyright \u00a9 2026 ULVO. All rights reserved."), kCopyrightSize, Qt::PlainText, this);

    mLayout->addWidget(icon, 1, 5, 1, 5, Qt::AlignHCenter);
    mLayout->addLayout(titleRow, 2, 5, 1, -1, Qt::AlignRight);
    mLayout->addWidget(version, 3, 5, 4, -1, Qt::AlignTop | Qt::AlignRight);
    mLayout->addWidget(sdk, 7, 5, 1, -1, Qt::AlignBottom | Qt::AlignRight);
    mLayout->addWidget(mxf, 8, 5, 1, -1, Qt::AlignBottom | Qt::AlignRight);
    mLayout->addWidget(licence, 9, 5, 1, -1, Qt::AlignBottom | Qt::AlignRight);
    // The logo keeps to the columns left of the texts, so that it covers none of them; the copyright
    // line has the last row to itself.
    mLayout->addWidget(logo, 8, 1, 2, 4, Qt::AlignBottom | Qt::AlignLeft);
    mLayout->addWidget(copyright, 10, 1, 1, -1, Qt::AlignLeft);
    setLayout(mLayout);

    for (QLabel* label : {version, sdk, mxf, licence}) {
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QWidget::customContextMenuRequested, this, &AboutDialog::showCopyMenu);
    }
}

void AboutDialog::showCopyMenu(const QPoint& position)
{
    auto* label = qobject_cast<QLabel*>(sender());
    if (label == nullptr) {
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"));
    if (menu.exec(label->mapToGlobal(position)) != copy) {
        return;
    }
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
        QTextDocument document;
        document.setHtml(label->text());
        QApplication::clipboard()->setText(document.toPlainText());
    } else {
        QApplication::clipboard()->setText(label->text());
    }
}
