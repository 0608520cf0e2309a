/*
 * Pins how metadata keys and raw values become the texts of the metadata browser. The first tests
 * check the tables: a format and unit for a key, and a label for a key, the latter compared with
 * the JSON resource. The parameterised test then builds a small TreeItem, runs it through
 * formatMetadataValue and checks both the returned text and the tool tip. The last test covers the
 * helpers for decimals, units and sentinel values.
 */
#include "Presentation/MetadataBrowser/MetadataGroupTree.h"
#include "Presentation/MetadataBrowser/MetadataKeyFormats.h"
#include "Presentation/MetadataBrowser/MetadataKeyLabels.h"
#include "Presentation/MetadataBrowser/MetadataValueFormatter.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include "../QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace {

using namespace DalvQt;
using MetadataKeyLabels::metadataKeyLabel;
using MetadataValueFormatter::formatMetadataValue;

QJsonObject labelResource()
{
    QFile file(QStringLiteral(":/metadata/metadataKeys.json"));
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // If the resource is missing, the result is an empty object and the size check in the caller
    // fails.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object().value("MetadataKeys").toObject();
}

TEST(MetadataKeyFormats, ListAndTableCountsAndTheFirstOfADuplicateCounts)
{
    // The list is two longer than the table because repeated keys share one entry there. Adding a
    // key changes both numbers; adding a repeat changes the first alone.
    EXPECT_EQ(MetadataKeyFormats::listSize(), 373u);
    EXPECT_EQ(MetadataKeyFormats::keyCount(), 371u);
    const auto converter = MetadataKeyFormats::lookup("Lens Converter");
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->format, MetadataEnums::NO_FORMAT);
    EXPECT_EQ(converter->unit, MetadataEnums::NO_UNIT);
    const auto iris = MetadataKeyFormats::lookup("lensIris");
    ASSERT_TRUE(iris);
    EXPECT_EQ(iris->format, MetadataEnums::IRIS);
    const auto exposure = MetadataKeyFormats::lookup("exposureTime");
    ASSERT_TRUE(exposure);
    EXPECT_EQ(exposure->format, MetadataEnums::FRACTION);
    EXPECT_EQ(exposure->unit, MetadataEnums::SEC);
    const auto decimal = MetadataKeyFormats::lookup("Exposure Time (Decimal)");
    ASSERT_TRUE(decimal);
    EXPECT_EQ(decimal->format, MetadataEnums::FLOAT_1_1000);
    EXPECT_EQ(decimal->unit, MetadataEnums::MILLISEC);
    EXPECT_TRUE(MetadataKeyFormats::lookup(""));
    // Differs only in case from the "dropframe" key used further down, so lookups must stay
    // case-sensitive.
    EXPECT_FALSE(MetadataKeyFormats::lookup("DropFrame"));
}

TEST(MetadataKeyFormats, EveryGroupTreeNodeButAncillaryDevicesHasAnEntry)
{
    // Missing nodes are gathered and compared at the end, so a failure lists all their names at
    // once.
    QStringList missing;
    for (const MetadataGroupPair& pair : metadataGroupTree()) {
        const QByteArray node(pair.node.data(), static_cast<qsizetype>(pair.node.size()));
        if (!MetadataKeyFormats::lookup(node))
            missing << QString::fromUtf8(node);
    }
    EXPECT_EQ(missing, QStringList{"Ancillary Devices"});
    EXPECT_FALSE(MetadataKeyFormats::lookup("root"));
}

TEST(MetadataKeyLabels, ResourceHoldsEveryLabelAndSplitLabelsFollowTheWordRule)
{
    const QJsonObject labels = labelResource();
    EXPECT_EQ(labels.size(), 341);
    // The included file supplies the string literals of this array. The count below catches a key
    // added to or dropped from it.
    const char* splitKeys[] = {
#include "MetadataSplitKeys.inc"
    };
    EXPECT_EQ(std::size(splitKeys), 116u);
    for (const char* key : splitKeys) {
        const QString text = QString::fromUtf8(key);
        // For these keys the stored label must equal what the word rule produces, so a change to
        // the rule also needs a change to the resource.
        EXPECT_EQ(labels.value(text).toString(), MetadataKeyLabels::splitKeyIntoWords(text)) << key;
    }
    // A run of capitals stays one word, so "ID" is not split into "I D".
    EXPECT_EQ(MetadataKeyLabels::splitKeyIntoWords("linkedAncDeviceID"), "Linked Anc Device ID");
    EXPECT_EQ(MetadataKeyLabels::splitKeyIntoWords("clipUMID"), "Clip UMID");
    EXPECT_EQ(MetadataKeyLabels::splitKeyIntoWords("clipName"), "Clip Name");
}

TEST(MetadataKeyLabels, LabelsOrTheKeyItself)
{
    EXPECT_EQ(metadataKeyLabel("Sensor Device"), "Device");
    EXPECT_EQ(metadataKeyLabel("Clip Info"), "Clip");
    EXPECT_EQ(metadataKeyLabel("Slate Info"), "Slate");
    EXPECT_EQ(metadataKeyLabel("Camera Device"), "Camera");
    EXPECT_EQ(metadataKeyLabel("Optic"), "Optic");
    // A key comes back unchanged here, as does the empty key below.
    EXPECT_EQ(metadataKeyLabel("MXF Generic Data"), "MXF Generic Data");
    EXPECT_EQ(metadataKeyLabel("User Info 2"), "User Info 2");
    EXPECT_EQ(metadataKeyLabel("lookFilename"), "File Name");
    EXPECT_EQ(metadataKeyLabel("audioFileName"), "File Name");
    EXPECT_EQ(metadataKeyLabel("dropframe"), "Drop-Frame");
    EXPECT_EQ(metadataKeyLabel(""), "");
}

struct Child {
    const char* key;
    QVariant value;
};

// One row of the table below. A row with children stands for a group whose text is made from its
// members, and its own value is left invalid; a row without children is a leaf.
struct FormatCase {
    const char* key;
    QVariant value;
    std::vector<Child> children;
    QString text;
    QString toolTip;
};

// GoogleTest uses this to describe a failing row; without it the struct would be printed as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const FormatCase& c)
{
    return out << c.key << " " << c.value.toString().toStdString();
}

class MetadataValueFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(MetadataValueFormat, TextAndToolTip)
{
    const FormatCase& c = GetParam();
    TreeItem item(QString::fromUtf8(c.key), c.value, nullptr);
    for (const Child& child : c.children)
        item.appendChild(new TreeItem(QString::fromUtf8(child.key), child.value, &item));
    // Must run before the tool tip is read, because formatting is what sets it on the item. The
    // second argument tells a leaf from a group, and 24.0 is the frame rate that turns a Duration
    // of 240 frames into 00:00:10:00.
    EXPECT_EQ(formatMetadataValue(&item, c.children.empty(), false, 24.0), c.text);
    EXPECT_EQ(item.toolTip(), c.toolTip);
}

// Metric distances come in thousandths of a metre: 3500 gives 3.5 m, and values below one metre
// stay in mm. Imperial ones divide by 36000 for yards: 120000 / 36000 = 3.33. An iris of 4000 is
// 2.8, and 2800 is eight tenths past the stop at 2000, hence "1.4 + 8/10". A capacity is divided
// by 1024 twice, so 2097152 becomes 2.00 TB. In a focus distance 0 shows as a dash and -1 as
// infinity. A tool tip is expected where rounding shortened a converted value.
INSTANTIATE_TEST_SUITE_P(Rules, MetadataValueFormat,
    testing::Values(FormatCase{"lensFocusDistanceMetric", 3500, {}, "3.5 m", ""},
        FormatCase{"lensFocusDistanceMetric", -1, {}, "∞", ""},
        FormatCase{"lensFocusDistanceMetric", 0, {}, "-", ""},
        FormatCase{"lensFocusDistanceImperial", 120000, {}, "3.33 yd", "3.3333333333333335 yd"},
        FormatCase{"sensorSampleRate", "24000/1001", {}, "23.976 fps", "23.9760239760239777 fps"},
        FormatCase{"exposureTime", "1/48", {}, "1/48 s", ""},
        FormatCase{"exposureTime", "1/0", {}, "Invalid Ratio", ""},
        FormatCase{"lensLimitsFocusMetric", {}, {{"min", 500}, {"max", -1}}, "500.0 mm - ∞", ""},
        FormatCase{"lensLimitsFocusMetric", {}, {{"min", 500}, {"max", 3000}}, "500.0 mm - 3.0 m", ""},
        FormatCase{"lensLimitsFocusMetric", {}, {{"min", 0}, {"max", 0}}, " - ", ""},
        FormatCase{"lensLimitsFocusMetric", {}, {{"min", "x"}, {"max", 0}}, "Invalid Limits", ""},
        FormatCase{"lensLimitsZoom", {}, {{"min", 24500}, {"max", 70250}}, "24.50 - 70.25 mm", ""},
        FormatCase{"lensIris", 2800, {}, "1.4 + 8/10 T-Stop", ""},
        FormatCase{"lensIris", 4000, {}, "2.8 T-Stop", ""},
        FormatCase{"lensIris", -2, {}, "closed", ""},
        FormatCase{"lensIris", -7, {}, "Invalid Iris Value", ""},
        FormatCase{"lensIris", 30000, {}, "256 T-Stop", ""},
        FormatCase{"lensLimitsIris", {}, {{"min", 2000}, {"max", 10000}}, "1.4 - 22 T-Stop", ""},
        FormatCase{"aspectRatio", "16/9", {}, "1.78:1 (16:9)", ""},
        FormatCase{"aspectRatio", "239/100", {}, "2.39:1", ""},
        FormatCase{"aspectRatio", "16/0", {}, "Invalid Ratio", ""},
        FormatCase{"mediumCapacity", 2097152, {}, "2.00 TB", ""},
        FormatCase{"mediumCapacity", "big", {}, "Invalid Capacity", ""},
        FormatCase{"lensFocalLength", 65535, {}, "-", ""},
        FormatCase{"cameraModel", 4294967295LL, {}, "-", ""},
        FormatCase{"frameLayout", "Full Frame", {}, "Full Frame (Progressive)", ""},
        FormatCase{"frameLayout", "other", {}, "Unknown", ""},
        FormatCase{"Duration", 240, {}, "00:00:10:00", ""},
        FormatCase{"Duration", "ten", {}, "Invalid Frames Type", ""},
        FormatCase{"sensorDimensions", {}, {{"width", 27.99}, {"height", 19.2}}, "27.99 x 19.20 mm", ""},
        FormatCase{"cdlSlope", {}, {{"r", 1.25}, {"g", 1}, {"b", ""}}, "1.3    1    -", ""},
        FormatCase{"dropframe", true, {}, "Yes", ""},
        FormatCase{"lookApplied", false, {}, "Not applied", ""},
        FormatCase{"colorFilterArrayLayout", "rggb", {}, "RGGB", ""},
        FormatCase{"framelineRectUsage", "target", {}, "Target", ""},
        FormatCase{"imageProcessingModel", "ImageProcessingGen2", {}, "Image Processing Generation 2", ""},
        FormatCase{"colorTemperature", 5600, {}, "5600 K", ""},
        FormatCase{"lensHorizontalFOV", 42, {}, "42°", ""},
        FormatCase{"Exposure Time (Decimal)", 0.0208333, {}, "20.8 ms", ""},
        FormatCase{"sensorPixelPitch", 0.006, {}, "0.006 µm", ""},
        FormatCase{"Precision Time Protocol (PTP) Timestamp", {},
            {{"seconds", "2024-03-01T12:34:56Z"}, {"nanoSeconds", 120}}, "12:34:56.120", ""},
        FormatCase{"lensFocalLength", "-", {}, "-", ""},
        FormatCase{"unknownKey", "text", {}, "text", ""}));

TEST(MetadataValueFormat, UnknownGroupKeyGivesAnEmptyText)
{
    // This node has no entry in the format table, so the group's text must be empty rather than
    // joined from its children.
    TreeItem item("Ancillary Devices", QVariant(), nullptr);
    item.appendChild(new TreeItem("Ancillary Device", QVariant(), &item));
    EXPECT_EQ(formatMetadataValue(&item, false, false, 24.0), "");
}

TEST(MetadataValueFormat, HelperRules)
{
    using namespace MetadataValueFormatter;
    // The second argument is the number of decimals to keep: four decimals shrink to two here, and
    // to none in the next line. Zeros in front of the decimal point stay, as "300" shows.
    EXPECT_EQ(trimTrailingZeros("3.5000", 2), "3.50");
    EXPECT_EQ(trimTrailingZeros("3.000", 0), "3");
    EXPECT_EQ(trimTrailingZeros("300", 2), "300");
    EXPECT_EQ(neededDecimals(0.125), 3);
    EXPECT_EQ(neededDecimals(4.0), 0);
    EXPECT_EQ(irisStops().size(), 18);
    EXPECT_EQ(unitFromText(" yd"), MetadataEnums::YARD);
    // The unit is recognised with its leading space, as it stands after a number in a formatted
    // text.
    EXPECT_EQ(unitFromText("yd"), MetadataEnums::NO_UNIT);
    EXPECT_TRUE(isSentinelValue(QVariant(qlonglong(9223372036854775807LL))));
    EXPECT_TRUE(isSentinelValue(QVariant(std::numeric_limits<double>::max())));
    EXPECT_FALSE(isSentinelValue(QVariant(65534)));
    // Texts: numbers are read, words are not.
    EXPECT_TRUE(isSentinelValue(QVariant(QStringLiteral("65535"))));
    // Leading blanks do not stop a text from being read as a number, but a trailing unit or a
    // second part after a slash does.
    EXPECT_TRUE(isSentinelValue(QVariant(QStringLiteral(" 4294967295"))));
    EXPECT_FALSE(isSentinelValue(QVariant(QStringLiteral("65535 fps"))));
    EXPECT_FALSE(isSentinelValue(QVariant(QStringLiteral("Dalv 65535"))));
    EXPECT_FALSE(isSentinelValue(QVariant(QString())));
    EXPECT_FALSE(isSentinelValue(QVariant(QStringLiteral("65535/1"))));
    EXPECT_TRUE(isSentinelValue(QVariant(QStringLiteral("3.40282347e+38"))));
}

} // namespace
