/*
 * Formats probe readings as text and shows them in one label. showReading passes the reading
 * through format and compares the result, digits masked, with mShape to decide whether the label
 * has to be measured again. clearReading puts back the prompt and drops both the fixed size and
 * mShape, so the next reading is always measured. The Copy button takes its text from the label,
 * so it copies what is on show, and it is enabled only once a reading has been shown.
 */
#include "Presentation/Overlays/ProbePanel.h"

#include "DalvAnalysis/Measurement.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The field width of 3 right-aligns each code, so 7 and 255 take the same room and the columns
// stay in place in the fixed font.
QString codes(const std::array<double, 3>& values)
{
    return QStringLiteral("R %1  G %2  B %3")
        .arg(DalvAnalysis::eightBitCode(values[0]), 3)
        .arg(DalvAnalysis::eightBitCode(values[1]), 3)
        .arg(DalvAnalysis::eightBitCode(values[2]), 3);
}

QString tenBit(const std::array<double, 3>& values)
{
    return QStringLiteral("R %1  G %2  B %3")
        .arg(DalvAnalysis::codeOf(values[0]), 4)
        .arg(DalvAnalysis::codeOf(values[1]), 4)
        .arg(DalvAnalysis::codeOf(values[2]), 4);
}

QString floats(const std::array<double, 3>& values)
{
    return QStringLiteral("R %1  G %2  B %3")
        .arg(values[0], 0, 'f', 5)
        .arg(values[1], 0, 'f', 5)
        .arg(values[2], 0, 'f', 5);
}

QString floats(double r, double g, double b)
{
    return floats(std::array<double, 3>{r, g, b});
}

// The sign is always written, as in +1.50 or -0.25. An infinite or NaN figure has no useful number
// and gets words instead.
QString stopsText(double stops)
{
    if (!std::isfinite(stops)) {
        return ProbePanel::tr("crushed (at or below black)");
    }
    return QString::asprintf("%+.2f", stops);
}

using Pick = double DalvAnalysis::Spread::*;

// The log code, scene-linear and stops lines of one figure (the mean, minimum or maximum).
void logLines(QStringList& lines, const ProbeReading& reading, Pick pick, const QString& indent)
{
    // The caller must have checked that the reading has a log part; this dereferences it
    // unconditionally. The member pointer chooses the same figure from each channel's spread, so
    // one function serves the mean, minimum and maximum.
    const DalvAnalysis::LogStatistics& log = *reading.log;
    lines << indent + ProbePanel::tr("Log     %1 (%2)")
                          .arg(floats(log.code[0].*pick, log.code[1].*pick, log.code[2].*pick), reading.logCurve);
    lines << indent + ProbePanel::tr("Linear  %1")
                          .arg(floats(log.linear[0].*pick, log.linear[1].*pick, log.linear[2].*pick));
    lines << indent + ProbePanel::tr("Stops   %1 from middle grey").arg(stopsText(log.stops.*pick));
}

} // namespace

ProbePanel::ProbePanel(QWidget* parent)
    : QFrame(parent)
    , mText(new QLabel(this))
    , mCopy(new QPushButton(tr("Copy"), this))
{
    setObjectName(QStringLiteral("ProbePanel"));
    mText->setObjectName(QStringLiteral("ProbeText"));
    mText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A fixed-width font is what lets showReading treat read-outs that differ only in their digits
    // as equally large.
    mText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    mText->setAccessibleName(tr("Pixel probe values"));
    mText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mCopy->setObjectName(QStringLiteral("ProbeCopyButton"));
    mCopy->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mCopy);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mText, 1, Qt::AlignLeft | Qt::AlignTop);
    layout->addLayout(buttons);
    // Sets the prompt and the matching label state, so it needs the label and the button to exist
    // already.
    clearReading();
    connect(mCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(text()); });
}

void ProbePanel::changeEvent(QEvent* event)
{
    // Another font or style: the next reading sizes the label again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        mShape.clear();
    QFrame::changeEvent(event);
}

QString ProbePanel::text() const
{
    return mText->text();
}

void ProbePanel::clearReading()
{
    // setFixedSize set both limits, so both are released here; otherwise the wrapped prompt would
    // be squeezed into the last reading's size.
    mText->setMinimumSize(0, 0);
    mText->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    mShape.clear();
    mText->setText(tr("Move the pointer over the picture; click to pin a pixel, drag to measure an area."));
    mText->setWordWrap(true);
    mText->setAccessibleDescription(mText->text());
    mCopy->setEnabled(false);
}

void ProbePanel::showReading(const ProbeReading& reading)
{
    // An invalid reading leaves the previous text standing, so one failed read does not blank the
    // panel.
    if (!reading.valid) {
        return;
    }
    const QString text = format(reading);
    // In the fixed font a read-out whose digits alone changed takes the same room: the label keeps its fixed size,
    // so a reading a frame while playing repaints the text without laying the panel out again.
    QString shape = text;
    // "Pixel 12, 7" and "Pixel 13, 8" both become "Pixel 00, 0" and share a size. "Pixel 113, 8"
    // has one digit more, differs, and is measured again. A changed minus sign counts as a new
    // shape as well.
    for (QChar& c : shape) {
        if (c.isDigit())
            c = u'0';
    }
    const bool reshaped = shape != mShape;
    if (reshaped) {
        mText->setMinimumSize(0, 0);
        mText->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // The prompt turns wrapping on. It has to be off before sizeHint is asked below, or the
    // read-out's lines could be measured as wrapped.
    if (mText->wordWrap())
        mText->setWordWrap(false);
    mText->setText(text);
    mText->setAccessibleDescription(text);
    if (reshaped) {
        // Measured after setText, because the size hint belongs to the text the label holds at
        // that moment.
        mText->setFixedSize(mText->sizeHint());
        mShape = shape;
    }
    mCopy->setEnabled(true);
}

// A single pixel gets one block taken from the mean, with no minimum or maximum. An area gets an
// indented block for each of the three figures. The log lines appear only when the reading carries
// log statistics.
QString ProbePanel::format(const ProbeReading& reading)
{
    const QRect& clip = reading.request.clipArea;
    const DalvAnalysis::ProbeStatistics& s = reading.shown;
    QStringList lines;
    if (!reading.request.area) {
        lines << tr("Pixel %1, %2 (clip)").arg(clip.x()).arg(clip.y());
        lines << tr("8-bit   %1").arg(codes(s.mean));
        lines << tr("10-bit  %1").arg(tenBit(s.mean));
        lines << tr("Float   %1").arg(floats(s.mean));
        if (reading.log) {
            logLines(lines, reading, &DalvAnalysis::Spread::mean, QString());
        }
        return lines.join(QLatin1Char('\n'));
    }
    lines << tr("Area %1 \u00D7 %2 at %3, %4 (clip), %5 pixels")
                 .arg(clip.width())
                 .arg(clip.height())
                 .arg(clip.x())
                 .arg(clip.y())
                 .arg(s.pixels);
    // The rows refer to the arrays inside the reading and copy nothing, so the table must not
    // outlive this call. The names are only marked for translation here; tr looks them up in the
    // loop.
    const struct {
        const char* name;
        const std::array<double, 3>& values;
        Pick log;
    } rows[] = {{QT_TR_NOOP("Mean"), s.mean, &DalvAnalysis::Spread::mean},
        {QT_TR_NOOP("Min"), s.min, &DalvAnalysis::Spread::min}, {QT_TR_NOOP("Max"), s.max, &DalvAnalysis::Spread::max}};
    for (const auto& row : rows) {
        lines << tr(row.name);
        lines << tr("  8-bit   %1").arg(codes(row.values));
        lines << tr("  10-bit  %1").arg(tenBit(row.values));
        lines << tr("  Float   %1").arg(floats(row.values));
        if (reading.log) {
            logLines(lines, reading, row.log, QStringLiteral("  "));
        }
    }
    if (reading.log) {
        lines << tr("Stops of the mean: of the area's mean scene-linear luma; min and max: of its darkest and "
                    "brightest pixel");
    }
    return lines.join(QLatin1Char('\n'));
}
