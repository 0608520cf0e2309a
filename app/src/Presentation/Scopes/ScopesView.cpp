/*
 * Builds the dock's controls, four panes and a table of figures, and turns any change of the
 * controls into one complete settings value. That value starts from the settings shown last, so
 * fields without a control survive an edit. Settings coming in are written to the controls with a
 * flag raised that keeps them from being sent out again. Results replace the pictures and label
 * texts while avoiding a new layout of the dock, and copying or saving reads back what is on show.
 */
#include "Presentation/Scopes/ScopesView.h"

#include "Presentation/Scopes/ScopePainter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The order is that of the statistics' channels and of the table's rows, which are read with the
// same index.
const std::array<const char*, 4> kChannelNames{"R", "G", "B", "Luma"};
const std::array<const char*, 5> kFigureNames{"Min", "Mean", "Max", "Clipped", "Crushed"};
// The zoom box's entries in order; showSettings() maps a zoom back to its index by hand, so the
// two must change together.
const std::array<int, 3> kZooms{1, 2, 5};

// A percentage has two decimals in either case. As codes, 512.37 becomes "512" when integral (cut,
// not rounded) and "512.4" otherwise.
QString figure(double value, ScopeScale scale, bool integral)
{
    if (scale == ScopeScale::Percent)
        return QString::number(DalvAnalysis::percentOfCode(value), 'f', 2);
    return integral ? QString::number(static_cast<int>(value)) : QString::number(value, 'f', 1);
}

// A pane's picture, centred. Unlike a label's pixmap, a new picture repaints the pane without asking the
// dock to lay itself out again.
class ScopePane : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(const QImage& image)
    {
        mImage = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (mImage.isNull())
            return;
        QPainter p(this);
        // A 360 pixel picture in a 400 pixel pane starts at 20; one larger than the pane gets a
        // negative start and loses its edges.
        p.drawImage((width() - mImage.width()) / 2, (height() - mImage.height()) / 2, mImage);
    }

private:
    QImage mImage;
};

} // namespace

ScopesView::ScopesView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScopesView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* controls = new QHBoxLayout;
    mSource = new QComboBox(this);
    mSource->setObjectName(QStringLiteral("ScopesSource"));
    // Entries stand in the order of the ScopeSource values, because the index is cast to the enum
    // and back; the scale box follows ScopeScale the same way.
    mSource->addItem(tr("Display"));
    mSource->addItem(tr("Log"));
    mSource->setAccessibleName(tr("Source"));
    mScale = new QComboBox(this);
    mScale->setObjectName(QStringLiteral("ScopesScale"));
    mScale->addItem(tr("Code values"));
    mScale->addItem(tr("Percent"));
    mScale->setAccessibleName(tr("Scale"));
    mIntensity = new QSlider(Qt::Horizontal, this);
    mIntensity->setObjectName(QStringLiteral("ScopesIntensity"));
    // The same range ScopesModel clamps to, so the slider can show any accepted intensity.
    mIntensity->setRange(1, 100);
    mIntensity->setAccessibleName(tr("Intensity"));
    mIntensity->setMaximumWidth(120);
    mZoom = new QComboBox(this);
    mZoom->setObjectName(QStringLiteral("ScopesZoom"));
    for (int zoom : kZooms)
        mZoom->addItem(QStringLiteral("x%1").arg(zoom));
    mZoom->setAccessibleName(tr("Vectorscope zoom"));
    mHistogramParade = new QCheckBox(tr("Histogram parade"), this);
    mHistogramLog = new QCheckBox(tr("Log count"), this);
    mCopy = new QPushButton(tr("Copy"), this);
    mCopy->setObjectName(QStringLiteral("ScopesCopy"));
    mSave = new QPushButton(tr("Save Image\u2026"), this);
    mSave->setObjectName(QStringLiteral("ScopesSaveImage"));
    // Two rows, so the dock fits a dock column beside the viewer.
    auto* tools = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("Source"), this));
    controls->addWidget(mSource);
    controls->addWidget(new QLabel(tr("Scale"), this));
    controls->addWidget(mScale);
    controls->addWidget(new QLabel(tr("Intensity"), this));
    controls->addWidget(mIntensity);
    controls->addWidget(new QLabel(tr("Zoom"), this));
    controls->addWidget(mZoom);
    controls->addStretch(1);
    tools->addWidget(mHistogramParade);
    tools->addWidget(mHistogramLog);
    mAreaTool = new QPushButton(tr("Area"), this);
    mAreaTool->setObjectName(QStringLiteral("ScopesAreaTool"));
    mAreaTool->setCheckable(true);
    mAreaTool->setToolTip(tr("Drag a rectangle on the viewer for the scopes to measure; a click clears it"));
    mAreaTool->setAccessibleName(tr("Area tool"));
    // Passed on as a signal of its own: the tool's state is no part of the settings.
    connect(mAreaTool, &QPushButton::toggled, this, &ScopesView::areaToolToggled);
    tools->addWidget(mAreaTool);
    tools->addStretch(1);
    tools->addWidget(mCopy);
    tools->addWidget(mSave);
    layout->addLayout(controls);
    layout->addLayout(tools);

    auto* panes = new QGridLayout;
    for (int i = 0; i < ScopesSettings::kPanes; ++i) {
        auto* box = new QVBoxLayout;
        auto* kind = new QComboBox(this);
        kind->setObjectName(QStringLiteral("ScopePaneKind%1").arg(i));
        // The order must match the ScopeKind values, as the index is cast to the kind.
        for (ScopeKind k : {ScopeKind::Waveform, ScopeKind::Parade, ScopeKind::Histogram, ScopeKind::Vectorscope,
                 ScopeKind::None})
            kind->addItem(ScopePainter::kindName(k));
        kind->setAccessibleName(tr("Pane %1 scope").arg(i + 1));
        auto* pane = new ScopePane(this);
        pane->setObjectName(QStringLiteral("ScopePane%1").arg(i));
        pane->setMinimumSize(160, 110);
        // With the size hint ignored, the panes take whatever room the grid gives them, down to
        // the minimum above.
        pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        box->addWidget(kind);
        box->addWidget(pane, 1);
        // Two columns: pane 3 lands in row 1, column 1. panesImage() uses the same arrangement.
        panes->addLayout(box, i / 2, i % 2);
        mPaneKinds[static_cast<std::size_t>(i)] = kind;
        mPanes[static_cast<std::size_t>(i)] = pane;
        // Connected after the box is filled, since the first entry added already changes the
        // current index and would send settings from a half-built view.
        connect(kind, &QComboBox::currentIndexChanged, this, &ScopesView::emitEdited);
    }
    layout->addLayout(panes, 1);

    mStatisticsCaption = new QLabel(this);
    mStatisticsCaption->setObjectName(QStringLiteral("ScopesStatisticsCaption"));
    layout->addWidget(mStatisticsCaption, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* table = new QGridLayout;
    for (std::size_t f = 0; f < kFigureNames.size(); ++f)
        table->addWidget(new QLabel(tr(kFigureNames[f]), this), 0, static_cast<int>(f) + 1);
    for (std::size_t c = 0; c < kChannelNames.size(); ++c) {
        table->addWidget(new QLabel(QString::fromLatin1(kChannelNames[c]), this), static_cast<int>(c) + 1, 0);
        for (std::size_t f = 0; f < kFigureNames.size(); ++f) {
            auto* value = new QLabel(QStringLiteral("\u2013"), this);
            // Built from the untranslated names, for example ScopesStatistic_Luma_Clipped, so it
            // is the same in every language.
            value->setObjectName(QStringLiteral("ScopesStatistic_%1_%2")
                                     .arg(QString::fromLatin1(kChannelNames[c]), QString::fromLatin1(kFigureNames[f])));
            value->setAccessibleName(QStringLiteral("%1 %2").arg(
                QString::fromLatin1(kChannelNames[c]), QString::fromLatin1(kFigureNames[f])));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            table->addWidget(value, static_cast<int>(c) + 1, static_cast<int>(f) + 1, Qt::AlignLeft | Qt::AlignVCenter);
            mStatistics[c][f] = value;
        }
    }
    layout->addLayout(table);

    connect(mSource, &QComboBox::currentIndexChanged, this, &ScopesView::emitEdited);
    connect(mScale, &QComboBox::currentIndexChanged, this, &ScopesView::emitEdited);
    connect(mIntensity, &QSlider::valueChanged, this, &ScopesView::emitEdited);
    connect(mZoom, &QComboBox::currentIndexChanged, this, &ScopesView::emitEdited);
    connect(mHistogramParade, &QCheckBox::toggled, this, &ScopesView::emitEdited);
    connect(mHistogramLog, &QCheckBox::toggled, this, &ScopesView::emitEdited);
    connect(mCopy, &QPushButton::clicked, this, &ScopesView::copyRequested);
    connect(mSave, &QPushButton::clicked, this, &ScopesView::saveImageRequested);
}

void ScopesView::showSettings(const ScopesSettings& settings)
{
    // Each setter below may fire a change signal. Without the flag the first would send out the
    // new source together with the old scale and intensity.
    mUpdating = true;
    // Also keeps the area, the clip area and the clip size, which no control holds and
    // editedSettings() has to return unchanged.
    mShown = settings;
    mSource->setCurrentIndex(static_cast<int>(settings.source));
    mScale->setCurrentIndex(static_cast<int>(settings.scale));
    mIntensity->setValue(settings.intensity);
    // The reverse of kZooms; a zoom other than 2 or 5 selects x1.
    mZoom->setCurrentIndex(settings.vectorscopeZoom == 5 ? 2 : settings.vectorscopeZoom == 2 ? 1 : 0);
    mHistogramParade->setChecked(settings.histogramParade);
    mHistogramLog->setChecked(settings.histogramLogarithmic);
    for (std::size_t i = 0; i < mPaneKinds.size(); ++i)
        mPaneKinds[i]->setCurrentIndex(static_cast<int>(settings.panes[i]));
    mUpdating = false;
}

void ScopesView::setLogAvailable(bool available)
{
    // This role holds an item's flags in the combo box's standard model: 0 takes them all away, so
    // Log can't be picked, and an empty variant restores the default. The current choice is not
    // changed here.
    mSource->setItemData(1, available ? QVariant() : QVariant(0), Qt::UserRole - 1);
}

QSize ScopesView::paneSize() const
{
    // The settings carry one size for all panes, and the first pane supplies it.
    return mPanes[0]->size();
}

ScopesSettings ScopesView::editedSettings() const
{
    ScopesSettings s = mShown;
    // An empty choice has index -1, which counts as the first entry.
    s.source = static_cast<ScopeSource>(std::max(0, mSource->currentIndex()));
    s.scale = static_cast<ScopeScale>(std::max(0, mScale->currentIndex()));
    s.intensity = mIntensity->value();
    s.vectorscopeZoom = kZooms[static_cast<std::size_t>(std::clamp(mZoom->currentIndex(), 0, 2))];
    s.histogramParade = mHistogramParade->isChecked();
    s.histogramLogarithmic = mHistogramLog->isChecked();
    for (std::size_t i = 0; i < mPaneKinds.size(); ++i)
        s.panes[i] = static_cast<ScopeKind>(std::clamp(mPaneKinds[i]->currentIndex(), 0, 4));
    const QSize pane = paneSize();
    // The floors equal the panes' minimum size, so a width of 90 would be sent as 160.
    s.paneWidth = std::max(160, pane.width());
    s.paneHeight = std::max(110, pane.height());
    return s;
}

void ScopesView::emitEdited()
{
    if (!mUpdating)
        emit settingsEdited(editedSettings());
}

void ScopesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The pane size is part of the settings, so a resize is sent like an edit; the model drops it
    // when nothing differs.
    emitEdited();
}

void ScopesView::changeEvent(QEvent* event)
{
    // The labels' fixed sizes were measured with the old font or style, so they are dropped and
    // the next result measures anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        releaseSizes();
    QWidget::changeEvent(event);
}

void ScopesView::releaseSizes()
{
    const auto release = [](QLabel* label, QString& shape) {
        // Undoes setFixedSize(). Clearing the shape as well makes showKeepingSize() miss its
        // shortcut and measure again.
        label->setMinimumSize(0, 0);
        label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        shape.clear();
    };
    release(mStatisticsCaption, mCaptionShape);
    for (std::size_t c = 0; c < mStatistics.size(); ++c) {
        for (std::size_t f = 0; f < mStatistics[c].size(); ++f)
            release(mStatistics[c][f], mStatisticShapes[c][f]);
    }
}

void ScopesView::showKeepingSize(QLabel* label, const QString& text, QString& shape)
{
    // A fixed-size label repaints a new text without laying the dock out again. Its size is made for the text
    // with every digit as the font's widest, so any digits of the same shape fit; a new shape that needs the same
    // size keeps it too.
    QString same = text;
    // The shape of a text: "12.5" and "98.1" both become "00.0", while "100.0" is a new shape.
    for (QChar& c : same) {
        if (c.isDigit())
            c = u'0';
    }
    if (same == shape) {
        label->setText(text);
        return;
    }
    const QFontMetricsF metrics(label->font());
    // Digits may differ in width in a proportional font, so the widest is looked up.
    QChar widest = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d) {
        if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest))
            widest = QChar(d);
    }
    QString room = same;
    room.replace(QLatin1Char('0'), widest);
    // The room missing for the widest digits, rounded up: 41.2 against 38.9 pixels gives 3. A
    // negative difference is ignored below.
    const int wider = static_cast<int>(std::ceil(metrics.horizontalAdvance(room) - metrics.horizontalAdvance(text)));
    // False on the first text and after releaseSizes(), when the size has to be set whatever it
    // was before.
    const bool fixed = !shape.isEmpty() && label->minimumSize() == label->maximumSize();
    const QSize kept = label->minimumSize();
    // Has to come before sizeHint(), which measures the text the label holds.
    label->setText(text);
    const QSize size = label->sizeHint() + QSize(std::max(0, wider), 0);
    if (!fixed || size != kept) {
        label->setMinimumSize(0, 0);
        label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        label->setFixedSize(size);
    }
    shape = same;
}

void ScopesView::showResult(const ScopesResult& result, const QString& statisticsTimecode)
{
    for (std::size_t i = 0; i < mPanes.size(); ++i) {
        // Kept beside the pane's own copy for panesImage(); QImage shares its pixels, so no
        // picture is duplicated.
        mPaneImages[i] = result.panes[i];
        // The cast holds because the constructor puts nothing but ScopePane objects into mPanes.
        static_cast<ScopePane*>(mPanes[i])->setImage(result.panes[i]);
    }
    // With a message or no measured pixels the caption is the message, which may be blank, and
    // each figure is a dash.
    const bool empty = !result.message.isEmpty() || result.statistics.pixels == 0;
    // The timecode brings its own comma, so the caption reads on without it. The area comes from
    // the settings shown last, not from the result.
    showKeepingSize(mStatisticsCaption,
        empty ? result.message
              : tr("%1, %2, %3frame %4, %5 pixels")
                    .arg(result.source, result.colourSpace,
                        statisticsTimecode.isEmpty() ? QString() : tr("TC %1, ").arg(statisticsTimecode))
                    .arg(result.statisticsFrameNumber)
                    .arg(result.statistics.pixels)
                + (mShown.area ? tr(" of the area %1 \u00D7 %2 at %3, %4")
                                     .arg(mShown.area->width)
                                     .arg(mShown.area->height)
                                     .arg(mShown.area->x)
                                     .arg(mShown.area->y)
                               : QString()),
        mCaptionShape);
    for (std::size_t c = 0; c < mStatistics.size(); ++c) {
        const DalvAnalysis::ChannelStatistics& s = result.statistics.channels[c];
        // In the order of kFigureNames. The scale applies to min, mean and max; clipped and
        // crushed are shares in percent on either scale.
        const std::array<QString, 5> texts{figure(s.min, result.scale, true), figure(s.mean, result.scale, false),
            figure(s.max, result.scale, true), QString::number(s.clippedPercent, 'f', 2) + QStringLiteral(" %"),
            QString::number(s.crushedPercent, 'f', 2) + QStringLiteral(" %")};
        for (std::size_t f = 0; f < texts.size(); ++f)
            showKeepingSize(mStatistics[c][f], empty ? QStringLiteral("\u2013") : texts[f], mStatisticShapes[c][f]);
    }
}

void ScopesView::setAreaToolChecked(bool checked)
{
    // Keeps a change made by code from going out as areaToolToggled, as if the user had pressed
    // the button.
    const QSignalBlocker quiet(mAreaTool);
    mAreaTool->setChecked(checked);
}

bool ScopesView::areaToolChecked() const
{
    return mAreaTool->isChecked();
}

QString ScopesView::statisticsText() const
{
    // The caption, a header line, then a line per channel, with tabs between the cells so that a
    // spreadsheet splits them. The figures are read from the labels, so they match what is on
    // show.
    QString text = mStatisticsCaption->text() + QLatin1Char('\n') + QStringLiteral("Channel");
    for (const char* name : kFigureNames)
        text += QLatin1Char('\t') + QString::fromLatin1(name);
    text += QLatin1Char('\n');
    for (std::size_t c = 0; c < mStatistics.size(); ++c) {
        text += QString::fromLatin1(kChannelNames[c]);
        for (QLabel* value : mStatistics[c])
            text += QLatin1Char('\t') + value->text();
        text += QLatin1Char('\n');
    }
    return text;
}

QImage ScopesView::panesImage() const
{
    int width = 0;
    int height = 0;
    // Each cell is as large as the largest pane: 360 x 240 gives a 720 x 480 image with pane 3 at
    // 360, 240. Smaller panes sit at their cell's top left, and one without a picture stays black.
    for (const QImage& pane : mPaneImages) {
        width = std::max(width, pane.width());
        height = std::max(height, pane.height());
    }
    if (width == 0 || height == 0)
        return {};
    QImage image(width * 2, height * 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    for (std::size_t i = 0; i < mPaneImages.size(); ++i)
        p.drawImage(static_cast<int>(i % 2) * width, static_cast<int>(i / 2) * height, mPaneImages[i]);
    return image;
}
