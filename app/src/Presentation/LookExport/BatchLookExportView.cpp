#include "Presentation/LookExport/BatchLookExportView.h"

#include "Core/Look/Types.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/HorizontalSeparator.h"
#include "Utils/FlowLayout.h"
#include "Utils/TargetColorSpaces.h"
#include "Utils/UiHelpers.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxLutFiles = 20;
constexpr int kOptionColumnWidth = 130;
constexpr int kCustomColumnMinimumWidth = 350;
constexpr int kProgressWidth = 220;

using DalvQt::Types::ColorSpace;

std::vector<BatchLookExportView::LutEntry> rowsOf(const DropAreaWidget* area, std::int32_t colorSpace)
{
    std::vector<BatchLookExportView::LutEntry> rows;
    for (const DropAreaAttachment& row : area->attachments())
        rows.emplace_back(row.path.toStdString(), colorSpace);
    return rows;
}

std::optional<BatchLookExportView::LutEntry> firstTicked(const DropAreaWidget* area)
{
    for (const DropAreaAttachment& row : area->attachments()) {
        if (row.checked)
            return BatchLookExportView::LutEntry{row.path.toStdString(),
                                                 TargetColorSpaces::fromLabel(row.option.toString())};
    }
    return std::nullopt;
}

} // namespace

BatchLookExportView::BatchLookExportView(QWidget* parent)
    : QFrame(parent), mLutInfoBox(std::make_unique<CustomMessageBox>(CustomMessageBox::Information,
                                                                     tr("3D LUT Files"),
                                                                     tr("3D LUTs should match the following requirements:"),
                                                                     nullptr))
{
    mLutInfoBox->setListItems({{QString(), tr("Meshpoints: 33 or 65")},
                               {QString(), tr("Supported LUT format .cube")},
                               {QString(), tr("Maximum LUT file name 32 characters with file name extension will "
                                              "automatically be shortened from the end.")}});
    CustomMessageBox* infoBox = mLutInfoBox.get();
    mLutInfoBox->addButton(tr("Ok"), [infoBox] { infoBox->accept(); }, CustomMessageBox::Default);

    setFocusPolicy(Qt::StrongFocus);
    mPages = new QStackedLayout;
    mPages->addWidget(buildUlvoPage());
    mPages->addWidget(buildCustomPage());

    mStartButton = new QPushButton(Icons::exportFiles(), tr("Start Export"), this);
    mStartButton->setDefault(true);
    mStartButton->setFixedWidth(mStartButton->sizeHint().width());

    mProgressWidget = new QWidget(this);
    mProgressWidget->setFixedWidth(kProgressWidth);
    QSizePolicy retained = mProgressWidget->sizePolicy();
    retained.setRetainSizeWhenHidden(true);
    mProgressWidget->setSizePolicy(retained);
    auto* progressLayout = new QVBoxLayout(mProgressWidget);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(2);
    mStatusLabel = new QLabel(mProgressWidget);
    mStatusLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mProgressBar = new QProgressBar(mProgressWidget);
    mProgressBar->setRange(0, 100);
    mProgressBar->setTextVisible(false);
    mProgressBar->setFixedHeight(8);
    progressLayout->addWidget(mStatusLabel);
    progressLayout->addWidget(mProgressBar);
    mProgressWidget->hide();
    mOpacity = new QGraphicsOpacityEffect(mProgressWidget);
    mOpacity->setOpacity(1.0);
    mProgressWidget->setGraphicsEffect(mOpacity);
    mFade = new QPropertyAnimation(mOpacity, "opacity", this);
    mFade->setDuration(kFadeMs);
    mFade->setStartValue(1.0);
    mFade->setEndValue(0.0);
    mFadeTimer = new QTimer(this);
    mFadeTimer->setSingleShot(true);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(mProgressWidget);
    bottom->addSpacing(10);
    bottom->addWidget(mStartButton);
    // The pages scroll on their own, so a long list of LUTs never pushes Start Export and the status
    // line out of the dock.
    auto* pages = new QWidget;
    pages->setLayout(mPages);
    auto* pagesScroll = new QScrollArea(this);
    pagesScroll->setObjectName(QStringLiteral("BatchLookExportPages"));
    pagesScroll->setFrameShape(QFrame::NoFrame);
    pagesScroll->setWidgetResizable(true);
    pagesScroll->setWidget(pages);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pagesScroll, 1);
    layout->addLayout(bottom);
    mPages->setCurrentIndex(0);

    connect(mStartButton, &QPushButton::clicked, this, [this] {
        if (mExporting)
            emit cancelBatchExportLook();
        else
            emit triggerBatchExportLook();
    });
    for (DropAreaWidget* area : {mDrtSdrArea, mDrtHdrArea}) {
        const auto follow = [area](int rowCount) { area->setWarningVisible(rowCount == 0, false); };
        connect(area, &DropAreaWidget::rowsAdded, area, follow);
        connect(area, &DropAreaWidget::rowsRemoved, area, follow);
    }
    connect(mTargetColorSpace, &QComboBox::currentIndexChanged, this, &BatchLookExportView::userInputChanged);
    for (DropAreaWidget* area : {mUlvoCmtArea, mCustomCmtArea, mDrtSdrArea, mDrtHdrArea})
        connect(area, &DropAreaWidget::dropModelChanged, this, &BatchLookExportView::userInputChanged);
    connect(mFadeTimer, &QTimer::timeout, mFade, [this] { mFade->start(); });
    connect(mFade, &QPropertyAnimation::finished, this, [this] {
        mProgressWidget->hide();
        mOpacity->setOpacity(1.0);
    });
}

BatchLookExportView::~BatchLookExportView() = default;

QSize BatchLookExportView::minimumSizeHint() const { return layout()->minimumSize(); }

QWidget* BatchLookExportView::buildUlvoPage()
{
    auto* page = new QWidget(this);
    auto* flow = new FlowLayout(page);
    flow->setSpacing(10);
    auto* column = new QWidget(page);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setSpacing(10);
    columnLayout->addWidget(headingRow(tr("3D LUT Files (CMT)"), tr("Help Ulvo CMT"), &BatchLookExportView::onHelpUlvoCmt));

    auto* targetRow = new QWidget(column);
    auto* targetLayout = new QHBoxLayout(targetRow);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    targetLayout->setSpacing(5);
    auto* targetLabel = new QLabel(tr("Target Color Space"), targetRow);
    targetLabel->setPalette(CustomStyle::secondaryTextPalette());
    targetLabel->setContentsMargins(0, 0, 0, 0);
    targetLayout->addWidget(targetLabel);
    mTargetColorSpace = new QComboBox(targetRow);
    mTargetColorSpace->setObjectName(QStringLiteral("TargetColorspaceComboBox"));
    for (ColorSpace colorSpace : TargetColorSpaces::all())
        mTargetColorSpace->addItem(TargetColorSpaces::label(colorSpace), static_cast<int>(colorSpace));
    const std::pair<const char*, ColorSpace> headings[] = {{"Tonra", ColorSpace::Tonra_WideGamut_V4},
                                                           {"Video", ColorSpace::Video_REC709},
                                                           {"Video HDR", ColorSpace::Video_REC2100_PQ}};
    for (const auto& [heading, before] : headings) {
        const QString text = QString::fromLatin1(heading);
        mTargetColorSpace->insertItem(mTargetColorSpace->findData(static_cast<int>(before)), text, text);
        setComboItemEnabled(mTargetColorSpace, mTargetColorSpace->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive),
                            false);
    }
    mTargetColorSpace->setCurrentIndex(mTargetColorSpace->findData(static_cast<int>(ColorSpace::Tonra_WideGamut_V4)));
    targetLayout->addWidget(mTargetColorSpace);
    QToolButton* targetHelp = helpButton(tr("Help Target Color Space"));
    connect(targetHelp, &QToolButton::clicked, this, &BatchLookExportView::onHelpTargetColorSpace);
    targetLayout->addWidget(targetHelp);
    targetLayout->addStretch();
    columnLayout->addWidget(targetRow);

    mUlvoCmtArea = dropArea("UlvoCmtDropArea");
    columnLayout->addWidget(mUlvoCmtArea);
    flow->addWidget(column);
    return page;
}

QWidget* BatchLookExportView::buildCustomPage()
{
    auto* page = new QWidget(this);
    auto* flow = new FlowLayout(page);
    flow->setSpacing(10);
    const auto addColumn = [this, page, flow](const QString& caption, const QString& help,
                                              void (BatchLookExportView::*onHelp)(), DropAreaWidget* area) {
        auto* column = new QWidget(page);
        column->setMinimumWidth(kCustomColumnMinimumWidth);
        auto* columnLayout = new QVBoxLayout(column);
        columnLayout->setSpacing(10);
        columnLayout->addWidget(headingRow(caption, help, onHelp));
        columnLayout->addWidget(area);
        flow->addWidget(column);
    };
    mCustomCmtArea = dropArea("CustomCmtDropArea");
    mDrtSdrArea = dropArea("DrtSdrDropArea");
    mDrtHdrArea = dropArea("DrtHdrDropArea");
    setUpDisplayArea(mDrtSdrArea, TargetColorSpaces::labels(TargetColorSpaces::sdrVideoColorSpaces()),
                     tr("Missing! Please provide a SDR DRT LUT."));
    setUpDisplayArea(mDrtHdrArea, TargetColorSpaces::labels(TargetColorSpaces::hdrVideoColorSpaces()),
                     tr("Missing! Please provide a HDR DRT LUT."));
    addColumn(tr("3D LUT Files CMT"), tr("Help Custom CMT"), &BatchLookExportView::onHelpCustomCmt, mCustomCmtArea);
    addColumn(tr("3D LUT Files DRT • SDR"), tr("Help DRT - SDR"), &BatchLookExportView::onHelpDrtSdr, mDrtSdrArea);
    addColumn(tr("3D LUT Files DRT • HDR"), tr("Help DRT - HDR"), &BatchLookExportView::onHelpDrtHdr, mDrtHdrArea);
    return page;
}

QWidget* BatchLookExportView::headingRow(const QString& caption, const QString& helpToolTip,
                                         void (BatchLookExportView::*help)())
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HorizontalSeparator(row, caption), 1);
    QToolButton* button = helpButton(helpToolTip);
    button->setParent(row);
    connect(button, &QToolButton::clicked, this, help);
    layout->addWidget(button);
    return row;
}

QToolButton* BatchLookExportView::helpButton(const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setIcon(Icons::help());
    setIconButtonToolTip(button, toolTip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setEnabled(true);
    button->setProperty("isFlat", true);
    return button;
}

DropAreaWidget* BatchLookExportView::dropArea(const char* objectName)
{
    auto* area = new DropAreaWidget(this);
    area->setObjectName(QString::fromLatin1(objectName));
    area->setFileFilter(tr("LUT files (*.cube)"));
    area->setMaxFiles(kMaxLutFiles);
    area->setInfoDialog(mLutInfoBox.get());
    area->setSizeColumnHidden(false);
    area->setOptionColumnHidden(true);
    area->setRemoveColumnHidden(false);
    area->setVisible(true);
    return area;
}

void BatchLookExportView::setUpDisplayArea(DropAreaWidget* area, const QStringList& options, const QString& warning)
{
    const QString placeholder = TargetColorSpaces::placeholderText();
    area->setSingleOptionSelection(true);
    area->setSizeColumnHidden(true);
    area->setOptionColumnHidden(false);
    area->setOptionItems(QStringList{placeholder} + options, QStringList{placeholder});
    area->setOptionColumnWidth(kOptionColumnWidth);
    area->setMessageColumnHidden(true);
    area->setWarningText(warning);
    area->setWarningVisible(true, false);
}

void BatchLookExportView::setColorManagement(int colorManagement)
{
    mPages->setCurrentIndex(colorManagement == 1 ? 1 : 0);
}

std::vector<BatchLookExportView::LutEntry> BatchLookExportView::ulvoCmtLuts() const
{
    return rowsOf(mUlvoCmtArea, mTargetColorSpace->currentData().toInt());
}

std::vector<BatchLookExportView::LutEntry> BatchLookExportView::customCmtLuts() const
{
    return rowsOf(mCustomCmtArea, ColorSpace::Tonra_WideGamut_V4);
}

std::optional<std::pair<BatchLookExportView::LutEntry, BatchLookExportView::LutEntry>>
BatchLookExportView::drtPair() const
{
    std::optional<LutEntry> sdr = firstTicked(mDrtSdrArea);
    std::optional<LutEntry> hdr = firstTicked(mDrtHdrArea);
    if (!sdr || !hdr)
        return std::nullopt;
    return std::pair{std::move(*sdr), std::move(*hdr)};
}

void BatchLookExportView::setStartEnabled(bool enabled) { mStartButton->setEnabled(enabled); }

void BatchLookExportView::setStartButtonLook(const QString& text, const QIcon& icon)
{
    mStartButton->setText(text);
    mStartButton->setIcon(icon);
    mStartButton->style()->unpolish(mStartButton);
    mStartButton->style()->polish(mStartButton);
}

void BatchLookExportView::setExporting(bool exporting)
{
    mExporting = exporting;
    if (exporting) {
        mFadeTimer->stop();
        mFade->stop();
        mOpacity->setOpacity(1.0);
        mProgressWidget->show();
        setStartButtonLook(tr("Cancel"), Icons::stop());
        mProgressBar->setValue(0);
        mStatusLabel->setText(tr("Starting export..."));
    } else {
        setStartButtonLook(tr("Start Export"), Icons::exportFiles());
        mFadeTimer->start(kFadeDelayMs);
    }
}

void BatchLookExportView::setProgress(int value, int maximum, const QString& text)
{
    mProgressBar->setMaximum(maximum);
    mProgressBar->setValue(value);
    mStatusLabel->setText(text);
}

void BatchLookExportView::setStatusText(const QString& text) { mStatusLabel->setText(text); }

void BatchLookExportView::runHelp(const QString& title, const QString& text, const QList<QPair<QString, QString>>& rows)
{
    auto* box = new CustomMessageBox(CustomMessageBox::Information, title, text, this);
    if (!rows.isEmpty())
        box->setListItems(rows);
    box->addButton(QStringLiteral("Ok"), [box] { box->accept(); }, CustomMessageBox::Default);
    const QPointer<CustomMessageBox> guard(box);
    box->exec();
    delete guard.data();
}

void BatchLookExportView::onHelpUlvoCmt()
{
    runHelp(tr("3D LUT / Creative Modification Transform (CMT)"),
            tr("Depending on the Target Color Space, the exported looks are Zorv files (Rec.709, P3,\n"
               "Rec.2020) for older camera models, or qvk4/qvk4c files (Tonra4) for the Norda Vireo and\n"
               "later models.\n\n"
               "A Zorv look needs a CMT from Tonra3/Gamvo3 to Rec.709 or P3/Rec.2020.\n"
               "A Qvk4 look needs a CMT with Tonra4/Gamvo4 as both its source and target color space."),
            {});
}

void BatchLookExportView::onHelpTargetColorSpace()
{
    runHelp(tr("Target Color Space"),
            tr("Depending on the Target Color Space the exported Files will have\n the following properties:"),
            {{QStringLiteral("Tonra4/Gamvo4:"),
              tr("• Source and Target Color Space are set to Tonra4/Gamvo4\n• Exported file format: qvk4")},
             {tr("Other Target Color Space:"), tr("• Source Color Space is set to Tonra3/Gamvo3\n• Target Color Space "
                                                  "is set to Selection\n• Exported file format: zorv")}});
}

void BatchLookExportView::onHelpCustomCmt()
{
    runHelp(tr("Creative Modification Transform"),
            tr("In Custom Color Management, the Creative Modification Transform (CMT) is the first of\ntwo 3D LUTs "
               "that transform the image."),
            {{QString(), tr("The CMT source color space must be Tonra4/Gamvo4.")},
             {QString(), tr("The CMT target color space can be freely chosen (even though we still recommend\n"
                            "Tonra4/Gamvo4).")},
             {QString(), tr("Matching Display Render Transforms (DRT) for SDR and HDR target color spaces must\n"
                            "also be loaded.")}});
}

void BatchLookExportView::onHelpDrtSdr()
{
    runHelp(tr("Display Render Transform"),
            tr("Display Render Transform (DRT) LUTs are only used in Custom Color Management. Two files\n"
               "are needed, one for SDR and one for HDR; we recommend Tonra4 as their source.\n\n"
               "The SDR DRT must target Rec.709 or Rec.2020. Choose its target in the row's Target Color\n"
               "Space option (Rec.709 is recommended). The camera offers this target as the SDR choice\n"
               "of its outputs and its viewfinder."),
            {});
}

void BatchLookExportView::onHelpDrtHdr()
{
    runHelp(tr("Display Render Transform"),
            tr("Display Render Transform (DRT) LUTs are only used in Custom Color Management. Two files\n"
               "are needed, one for SDR and one for HDR; we recommend Tonra4 as their source.\n\n"
               "The HDR DRT must target Rec.2100/PQ or Rec.2100/HLG. Choose its target in the row's\n"
               "Target Color Space option. The camera derives the pictures of its viewfinder displays\n"
               "from the HDR and the SDR DRT."),
            {});
}
