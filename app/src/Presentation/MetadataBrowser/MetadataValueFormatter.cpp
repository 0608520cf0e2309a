#include "Presentation/MetadataBrowser/MetadataValueFormatter.h"

#include "Presentation/MetadataBrowser/MetadataKeyFormats.h"
#include "Presentation/MetadataBrowser/TreeItem.h"
#include "Utils/TimecodeUtils.h"

#include <QDateTime>
#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace DalvQt::MetadataValueFormatter {

namespace {

using Format = MetadataEnums::Format;
using Unit = MetadataEnums::Unit;

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', std::clamp(decimals, 0, 16));
}

// The value scaled into a fitting length unit; true when it scaled.
bool scaleLength(double& value, Unit& unit)
{
    if (unit == MetadataEnums::MILLIMETER) {
        if (value != 0.0 && value < 1.0) {
            value *= 1000.0;
            unit = MetadataEnums::MICROMETER;
            return true;
        }
        if (value >= 1000.0) {
            value /= 1000.0;
            unit = MetadataEnums::METER;
            return true;
        }
    } else if (unit == MetadataEnums::INCH) {
        if (value != 0.0 && value < 0.001) {
            value *= 1000000.0;
            unit = MetadataEnums::MICROINCH;
            return true;
        }
        if (value >= 36.0) {
            value /= 36.0;
            unit = MetadataEnums::YARD;
            return true;
        }
    }
    return false;
}

// The values of the item's children under the two keys; a later child wins.
std::pair<QVariant, QVariant> childValues(const TreeItem* item, const QString& first, const QString& second)
{
    std::pair<QVariant, QVariant> values;
    if (!item)
        return values;
    for (int row = 0; row < item->childCount(); ++row) {
        const TreeItem* child = item->child(row);
        if (child->key() == first)
            values.first = *child->value();
        else if (child->key() == second)
            values.second = *child->value();
    }
    return values;
}

// "a/b" with a non-zero 32-bit denominator; the numerator counts as 0 unless it is an integer.
bool splitRatio(const QString& text, int& numerator, int& denominator)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    bool ok = false;
    denominator = parts.at(1).toInt(&ok);
    if (!ok || denominator == 0)
        return false;
    numerator = parts.at(0).toInt(&ok);
    if (!ok)
        numerator = 0;
    return true;
}

QString ratioAsDecimal(TreeItem* item, const QString& text, const NumberFormatOptions& options)
{
    int a = 0;
    int b = 0;
    if (!splitRatio(text, a, b))
        return QStringLiteral("Invalid Ratio");
    const double value = static_cast<double>(a) / static_cast<double>(b) * options.scale;
    const int needed = neededDecimals(value);
    if (options.decimals < needed)
        item->setToolTip(trimTrailingZeros(fixed(value, needed), options.decimals) + unitText(options.unit));
    return fixed(value, std::min(options.decimals, needed));
}

QString formatNumber(TreeItem* item, const QString& text, const NumberFormatOptions& options)
{
    bool isInt = false;
    const int integer = text.toInt(&isInt);
    if (isInt) {
        if (options.infinityValue && *options.infinityValue == integer)
            return QStringLiteral("∞");
        if (options.invalidValue && *options.invalidValue == integer)
            return QStringLiteral("-");
        if (options.minimum
            && (integer < options.minimum->first || (options.minimum->second && integer == options.minimum->first)))
            return QStringLiteral("-");
    }
    bool isDouble = false;
    double value = text.toDouble(&isDouble);
    if (!isDouble || !std::isfinite(value)) {
        if (text.contains(QLatin1Char('/')))
            return ratioAsDecimal(item, text, options) + unitText(options.unit);
        return text + unitText(options.unit);
    }
    value *= options.scale;
    Unit unit = options.unit;
    const int needed = neededDecimals(value);
    if (scaleLength(value, unit)) {
        const int scaledNeeded = neededDecimals(value);
        if (scaledNeeded > options.decimals)
            item->setToolTip(trimTrailingZeros(fixed(value, scaledNeeded), options.decimals) + unitText(unit));
        return fixed(value, std::min(options.decimals, scaledNeeded)) + unitText(unit);
    }
    return fixed(value, std::min(options.decimals, needed)) + unitText(unit);
}

QString formatFraction(TreeItem* item, const QString& text, const NumberFormatOptions& options)
{
    int a = 0;
    int b = 0;
    if (!splitRatio(text, a, b))
        return QStringLiteral("Invalid Ratio");
    const double reciprocal = 1.0 / (static_cast<double>(a) / static_cast<double>(b));
    if (!std::isfinite(reciprocal))
        return QStringLiteral("Invalid Ratio");
    const int needed = neededDecimals(reciprocal);
    if (options.decimals < needed)
        item->setToolTip(QStringLiteral("1/") + trimTrailingZeros(fixed(reciprocal, needed), options.decimals)
            + unitText(options.unit));
    return QStringLiteral("1/") + fixed(reciprocal, options.decimals) + unitText(options.unit);
}

struct LimitText {
    QString display;
    QString precise;
    Unit unit = MetadataEnums::NO_UNIT;
};

LimitText limitText(int integer, double scale, Unit keyUnit)
{
    LimitText out;
    if (integer == -1) {
        out.display = out.precise = QStringLiteral("∞");
        out.unit = keyUnit;
        return out;
    }
    double value = integer * scale;
    Unit unit = keyUnit;
    int decimals = 1;
    if (keyUnit == MetadataEnums::MILLIMETER || keyUnit == MetadataEnums::INCH) {
        scaleLength(value, unit);
        decimals = neededDecimals(value) == 0 ? 1 : 2;
    }
    out.unit = unit;
    out.display = fixed(value, decimals);
    out.precise = trimTrailingZeros(fixed(value, std::max(decimals, neededDecimals(value))), decimals);
    return out;
}

QString formatLimits(TreeItem* item, double scale, Unit keyUnit)
{
    const auto [minValue, maxValue] = childValues(item, QStringLiteral("min"), QStringLiteral("max"));
    bool minOk = false;
    bool maxOk = false;
    const int minInt = minValue.toInt(&minOk);
    const int maxInt = maxValue.toInt(&maxOk);
    if (!minOk || !maxOk || isSentinelValue(minValue) || isSentinelValue(maxValue))
        return QStringLiteral("Invalid Limits");
    LimitText min = limitText(minInt, scale, keyUnit);
    LimitText max = limitText(maxInt, scale, keyUnit);
    if (maxInt != -1) {
        max.display += unitText(max.unit);
        max.precise += unitText(max.unit);
    }
    if (minInt != -1 && (min.unit != max.unit || maxInt == -1)) {
        min.display += unitText(min.unit);
        min.precise += unitText(min.unit);
    }
    if (min.display != min.precise || max.display != max.precise)
        item->setToolTip(min.precise + QStringLiteral(" - ") + max.precise);
    if (minInt == 0 && maxInt == 0)
        return QStringLiteral(" - ");
    return min.display + QStringLiteral(" - ") + max.display;
}

QString irisText(const QVariant& value, bool withSuffix)
{
    bool ok = false;
    const int d = value.toInt(&ok);
    if (!ok)
        return QStringLiteral("Invalid Iris Value");
    switch (d) {
    case -1:
        return QStringLiteral("invalid");
    case -2:
        return QStringLiteral("closed");
    case -3:
        return QStringLiteral("near close");
    default:
        break;
    }
    if (d < -3 || d > std::numeric_limits<int>::max() - 50)
        return QStringLiteral("Invalid Iris Value");
    const int index = (d + 50) / 1000;
    const int rest = (d + 50) % 1000;
    const QStringList& stops = irisStops();
    QString text;
    if (index >= stops.size()) {
        text = stops.last();
    } else {
        text = stops.at(index);
        if (rest > 99)
            text += QStringLiteral(" + %1/10").arg(rest / 100);
    }
    if (withSuffix)
        text += QStringLiteral(" T-Stop");
    return text;
}

QString formatTwoDimensions(TreeItem* item, const NumberFormatOptions& options)
{
    const QString key = item->key();
    const bool offset = key == QLatin1String("generatedOffset");
    const bool fromParent = offset || key == QLatin1String("generatedDimensions");
    const TreeItem* source = fromParent ? item->parentItem() : item;
    const auto [first, second] = offset ? childValues(source, QStringLiteral("left"), QStringLiteral("top"))
                                        : childValues(source, QStringLiteral("width"), QStringLiteral("height"));
    NumberFormatOptions withoutUnit = options;
    withoutUnit.unit = MetadataEnums::NO_UNIT;
    const auto text = [&](const QVariant& value) {
        const QString raw = value.toString();
        bool ok = false;
        raw.toInt(&ok);
        return ok || raw.isEmpty() ? raw : formatNumber(item, raw, withoutUnit);
    };
    const QString a = text(first);
    const QString b = text(second);
    if (a.isEmpty() || b.isEmpty())
        return QStringLiteral("Invalid Dimensions");
    return a + QStringLiteral(" x ") + b + unitText(options.unit);
}

QString formatThreeChannels(TreeItem* item)
{
    static const QStringList firstKeys{"r", "red", "cyan", "posXCoordinate"};
    static const QStringList secondKeys{"g", "green", "magenta", "posYCoordinate"};
    static const QStringList thirdKeys{"b", "blue", "yellow", "posZCoordinate"};
    QString channels[3];
    for (int row = 0; row < item->childCount(); ++row) {
        const TreeItem* child = item->child(row);
        const QString key = child->key();
        const int channel = firstKeys.contains(key) ? 0 : secondKeys.contains(key) ? 1 : thirdKeys.contains(key) ? 2 : -1;
        if (channel >= 0)
            channels[channel] = child->value()->toString();
    }
    NumberFormatOptions options;
    options.decimals = 1;
    QStringList texts;
    for (const QString& channel : channels)
        texts << (channel.isEmpty() ? QStringLiteral("-") : formatNumber(item, channel, options));
    return texts.join(QStringLiteral("    "));
}

QString formatTerabytes(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return QStringLiteral("Invalid Capacity");
    return QStringLiteral("%1 TB").arg(std::ldexp(value, -20), 0, 'f', 2);
}

QString formatAspectRatio(const QString& text)
{
    int a = 0;
    int b = 0;
    if (!splitRatio(text, a, b))
        return QStringLiteral("Invalid Ratio");
    const double x = std::round(static_cast<double>(a) / static_cast<double>(b) * 100.0) / 100.0;
    const QString ratio = QString::number(x, 'f', 2);
    if ((a == 16 && b == 9) || (a == 4 && b == 3))
        return QStringLiteral("%1:1 (%2:%3)").arg(ratio).arg(a).arg(b);
    return QStringLiteral("%1:1").arg(ratio);
}

QString formatImageProcessing(const QString& text)
{
    if (text == QLatin1String("ImageProcessingGen1"))
        return QStringLiteral("Image Processing Generation 1");
    if (text == QLatin1String("ImageProcessingGen2"))
        return QStringLiteral("Image Processing Generation 2");
    if (text == QLatin1String("ImageProcessingGen3"))
        return QStringLiteral("Image Processing Generation 3");
    return QStringLiteral("Unknown");
}

QString formatScanningMethod(const QString& text)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("full frame"))
        return QStringLiteral("Full Frame (Progressive)");
    if (lower == QLatin1String("separate fields"))
        return QStringLiteral("Separate Fields (Interlaced)");
    return QStringLiteral("Unknown");
}

QString formatTimestamp(const QString& text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")) : QString();
}

QString formatTimecode(const QVariant& value, bool dropFrame, double frameRate)
{
    bool ok = false;
    const int frames = value.toInt(&ok);
    if (!ok)
        return QStringLiteral("Invalid Frames Type");
    return QString::fromStdString(
        TimecodeUtils::toString(TimecodeUtils::fromFrameIndex(frames, dropFrame, frameRate), dropFrame));
}

QString formatPtp(const TreeItem* item)
{
    const auto [seconds, nanoSeconds] = childValues(item, QStringLiteral("seconds"), QStringLiteral("nanoSeconds"));
    const QDateTime time = QDateTime::fromString(seconds.toString(), Qt::ISODate);
    if (!time.isValid())
        return {};
    return time.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('.') + nanoSeconds.toString();
}

QString flagText(const QVariant& value, const char* yes, const char* no)
{
    return QString::fromUtf8(value.toBool() ? yes : no);
}

NumberFormatOptions numberOptions(double scale, int decimals, Unit unit)
{
    NumberFormatOptions options;
    options.scale = scale;
    options.decimals = decimals;
    options.unit = unit;
    return options;
}

} // namespace

QString unitText(Unit unit)
{
    switch (unit) {
    case MetadataEnums::MILLIMETER:
        return QStringLiteral(" mm");
    case MetadataEnums::MICROMETER:
        return QStringLiteral(" µm");
    case MetadataEnums::METER:
        return QStringLiteral(" m");
    case MetadataEnums::INCH:
        return QStringLiteral(" in");
    case MetadataEnums::MICROINCH:
        return QStringLiteral(" µin");
    case MetadataEnums::YARD:
        return QStringLiteral(" yd");
    case MetadataEnums::SEC:
        return QStringLiteral(" s");
    case MetadataEnums::MILLISEC:
        return QStringLiteral(" ms");
    case MetadataEnums::FPS:
        return QStringLiteral(" fps");
    case MetadataEnums::EI:
        return QStringLiteral(" EI");
    case MetadataEnums::FRAMES:
        return QStringLiteral(" Frames");
    case MetadataEnums::KHZ:
        return QStringLiteral(" kHz");
    case MetadataEnums::BIT:
        return QStringLiteral(" Bit");
    case MetadataEnums::KELVIN:
        return QStringLiteral(" K");
    case MetadataEnums::DEGREE:
        return QStringLiteral("°");
    case MetadataEnums::DPT:
        return QStringLiteral(" dpt");
    case MetadataEnums::PIXEL:
        return QStringLiteral(" px");
    case MetadataEnums::NO_UNIT:
        break;
    }
    return {};
}

Unit unitFromText(const QString& text)
{
    for (int unit = MetadataEnums::MILLIMETER; unit <= MetadataEnums::PIXEL; ++unit)
        if (unitText(static_cast<Unit>(unit)) == text)
            return static_cast<Unit>(unit);
    return MetadataEnums::NO_UNIT;
}

namespace {

// A text that no number conversion accepts (they read ASCII digits, signs, a point, an exponent and the
// words inf and nan, after trimming white space): one that begins with another character, or holds one
// such as a slash, a colon or most letters.
bool cannotBeANumber(QStringView text)
{
    bool first = true;
    for (const QChar c : text) {
        if (c.isSpace())
            continue;
        const char16_t u = c.unicode();
        const bool numeric = (u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.';
        if (first && !numeric)
            return true;
        first = false;
        if (!numeric && u != u'e' && u != u'E' && u != u',' && u != u'i' && u != u'n' && u != u'f' && u != u'a'
            && u != u'I' && u != u'N' && u != u'F' && u != u'A')
            return true;
    }
    return first;
}

} // namespace

bool isSentinelValue(const QVariant& value)
{
    // Names and other words: no conversion to parse.
    if (value.typeId() == QMetaType::QString && cannotBeANumber(*static_cast<const QString*>(value.constData())))
        return false;
    bool ok = false;
    const qlonglong integer = value.toLongLong(&ok);
    if (ok && (integer == 65535 || integer == 4294967295LL || integer == std::numeric_limits<qlonglong>::max()))
        return true;
    const float single = value.toFloat(&ok);
    if (ok && single == std::numeric_limits<float>::max())
        return true;
    const double number = value.toDouble(&ok);
    return ok && number == std::numeric_limits<double>::max();
}

int neededDecimals(double value)
{
    if (!std::isfinite(value))
        return 0;
    const QString text = QString::number(value, 'f', 16);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return 0;
    qsizetype last = text.size() - 1;
    while (last > point && text.at(last) == QLatin1Char('0'))
        --last;
    return static_cast<int>(last - point);
}

QString trimTrailingZeros(const QString& number, int minimumDecimals)
{
    const qsizetype point = number.indexOf(QLatin1Char('.'));
    if (point < 0)
        return number;
    QString fraction = number.mid(point + 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    while (fraction.size() < minimumDecimals)
        fraction += QLatin1Char('0');
    if (fraction.isEmpty())
        return number.left(point);
    return number.left(point + 1) + fraction;
}

const QStringList& irisStops()
{
    static const QStringList stops{"0.7", "1.0", "1.4", "2.0", "2.8", "4.0", "5.6", "8", "11", "16", "22", "32",
        "45", "64", "90", "128", "180", "256"};
    return stops;
}

QString formatMetadataValue(TreeItem* item, bool leaf, bool dropFrame, double frameRate)
{
    if (!item)
        return {};
    const QVariant& value = *item->value();
    const std::optional<MetadataKeyFormat> entry = MetadataKeyFormats::lookup(item->key());
    if (!entry) {
        qDebug().noquote() << "Unknown metadata key found: " + item->key();
        return leaf ? value.toString() : QString();
    }
    // "-" also marks a frame-based value the displayed frame does not carry: no unit is added to it.
    if (isSentinelValue(value) || (value.typeId() == QMetaType::QString && value.toString() == QLatin1String("-")))
        return QStringLiteral("-");
    const Unit unit = entry->unit;
    const QString text = value.toString();
    switch (entry->format) {
    case MetadataEnums::NO_FORMAT:
        return text + unitText(unit);
    case MetadataEnums::ACTIVE_INACTIVE:
        return flagText(value, "Active", "Inactive");
    case MetadataEnums::YES_NO:
        return flagText(value, "Yes", "No");
    case MetadataEnums::ON_OFF:
        return flagText(value, "On", "Off");
    case MetadataEnums::APPLIED_NOTAPPLIED:
        return flagText(value, "Applied", "Not applied");
    case MetadataEnums::TERABYTE:
        return formatTerabytes(text);
    case MetadataEnums::RATIO_ASPECT:
        return formatAspectRatio(text);
    case MetadataEnums::LIMIT_1:
        return formatLimits(item, 1.0, unit);
    case MetadataEnums::LIMIT_0001:
        return formatLimits(item, 0.001, unit);
    case MetadataEnums::LIMIT_TSTOP: {
        const auto [min, max] = childValues(item, QStringLiteral("min"), QStringLiteral("max"));
        return irisText(min, false) + QStringLiteral(" - ") + irisText(max, false) + QStringLiteral(" T-Stop");
    }
    case MetadataEnums::TWO_DIM:
        return formatTwoDimensions(item, numberOptions(1.0, 2, unit));
    case MetadataEnums::THREE_CHANNELS:
        return formatThreeChannels(item);
    case MetadataEnums::FLOAT_0:
        return formatNumber(item, text, numberOptions(1.0, 0, unit));
    case MetadataEnums::FLOAT_0_0001:
        return formatNumber(item, text, numberOptions(0.001, 0, unit));
    case MetadataEnums::FLOAT_1:
        return formatNumber(item, text, numberOptions(1.0, 1, unit));
    case MetadataEnums::FLOAT_1_0001:
        return formatNumber(item, text, numberOptions(0.001, 1, unit));
    case MetadataEnums::FLOAT_1_1000:
        return formatNumber(item, text, numberOptions(1000.0, 1, unit));
    case MetadataEnums::FLOAT_2:
        return formatNumber(item, text, numberOptions(1.0, 2, unit));
    case MetadataEnums::FLOAT_2_0001:
        return formatNumber(item, text, numberOptions(0.001, 2, unit));
    case MetadataEnums::FLOAT_3:
        return formatNumber(item, text, numberOptions(1.0, 3, unit));
    case MetadataEnums::FOCUS_DIST_IMP: {
        NumberFormatOptions options = numberOptions(0.001, 2, unit);
        options.infinityValue = -1;
        options.invalidValue = 0;
        return formatNumber(item, text, options);
    }
    case MetadataEnums::FOCUS_DIST_MET: {
        NumberFormatOptions options = numberOptions(1.0, 2, unit);
        options.infinityValue = -1;
        options.invalidValue = 0;
        return formatNumber(item, text, options);
    }
    case MetadataEnums::PUPIL_OFFSET: {
        NumberFormatOptions options = numberOptions(0.001, 2, unit);
        options.invalidValue = -1;
        return formatNumber(item, text, options);
    }
    case MetadataEnums::FOCAL_LENGTH: {
        NumberFormatOptions options = numberOptions(0.001, 2, unit);
        options.invalidValue = 0;
        options.minimum = std::make_pair(0, false);
        return formatNumber(item, text, options);
    }
    case MetadataEnums::UPPER_CASE:
        return text.toUpper();
    case MetadataEnums::CAP_FIRST_LETTER: {
        QString capitalised = text;
        if (!capitalised.isEmpty())
            capitalised[0] = capitalised.at(0).toUpper();
        return capitalised;
    }
    case MetadataEnums::IMAGE_PROC:
        return formatImageProcessing(text);
    case MetadataEnums::IRIS:
        return irisText(value, true);
    case MetadataEnums::SCANNING_METHOD:
        return formatScanningMethod(text);
    case MetadataEnums::TIMESTAMP:
        return formatTimestamp(text);
    case MetadataEnums::TIMECODE:
        return formatTimecode(value, dropFrame, frameRate);
    case MetadataEnums::PTP:
        return formatPtp(item);
    case MetadataEnums::FRACTION:
        return formatFraction(item, text, numberOptions(1.0, 0, unit));
    case MetadataEnums::HIDE_ROW:
        break;
    }
    return leaf ? text : QString();
}

} // namespace DalvQt::MetadataValueFormatter
