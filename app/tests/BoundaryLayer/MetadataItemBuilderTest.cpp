/*
 * Feeds small JSON documents to MetadataItemBuilder and inspects the items it puts into a
 * MetadataItemModel. The helpers wrap payloads into named sets, frames and whole documents;
 * buildClipItems then fills the model, and refreshFrameItems later changes frame-based values in
 * place. Tests look items up by key or walk their children by row, so both the registration and
 * the order of items are pinned. Reported problems are read from a MessageLog.
 */
#include "BoundaryLayer/MetadataItemBuilder.h"
#include "BoundaryTestSupport.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

using BoundaryTesting::MessageLog;
using DalvQt::MetadataItemBuilder;
using DalvQt::MetadataItemModel;
using DalvQt::TreeItem;

QJsonObject set(const QJsonValue& name, const QJsonValue& payload)
{
    QJsonObject object{{"metadataSetPayload", payload}};
    // An undefined name leaves the key out altogether, which differs from a name of the wrong type
    // such as 5.
    if (!name.isUndefined())
        object.insert("metadataSetName", name);
    return object;
}

QJsonObject frame(const QJsonObject& sets)
{
    return QJsonObject{{"frameBasedMetadataSets", sets}};
}

QString document(const QJsonArray& clipSets, const QJsonArray& frames = {}, const QJsonArray& descriptive = {})
{
    // The three top-level keys are present even when their arrays are empty, so no "Missing
    // required key" message comes from a document made here.
    const QJsonObject root{{"descriptiveMetadataSets", descriptive}, {"clipBasedMetadataSets", clipSets},
        {"frameBasedMetadata", QJsonObject{{"frames", frames}}}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

QStringList childKeys(const TreeItem* parent)
{
    QStringList keys;
    for (int row = 0; row < parent->childCount(); ++row)
        keys << parent->child(row)->key();
    return keys;
}

QVariant valueOf(const MetadataItemModel& model, const char* key)
{
    const TreeItem* item = model.itemForKey(key);
    // The marker text makes a missing item fail a comparison instead of crashing, and keeps it
    // distinct from an item that holds a null value.
    return item ? *item->value() : QVariant(QStringLiteral("<no item>"));
}

TEST(MetadataItemBuilder, AMissingTopLevelKeyIsNamedAndLeavesTheModelEmpty)
{
    MessageLog log;
    MetadataItemModel model;
    // Leaves out clipBasedMetadataSets while keeping the other two keys, so exactly one message is
    // expected.
    const QJsonObject root{{"descriptiveMetadataSets", QJsonArray{}}, {"frameBasedMetadata", QJsonObject{}}};
    MetadataItemBuilder::buildClipItems(QString::fromUtf8(QJsonDocument(root).toJson()), &model);
    EXPECT_EQ(log.debugs(), QStringList{"Missing required key in JSON object: clipBasedMetadataSets"});
    EXPECT_EQ(model.itemForKey("Sensor"), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(MetadataItemBuilder, BadDocumentsAreReported)
{
    MessageLog log;
    MetadataItemModel model;
    // Broken syntax gives two messages, the parser's own and then the one about the missing
    // object. The array further down parses well, so it gives the second alone.
    MetadataItemBuilder::buildClipItems("{\"a\": ", &model);
    ASSERT_EQ(log.debugs().size(), 2);
    EXPECT_TRUE(log.debugs()[0].startsWith("JSON parse error: ")) << log.debugs()[0].toStdString();
    EXPECT_EQ(log.debugs()[1], "Invalid JSON: Expected a JSON object");
    log.clear();
    MetadataItemBuilder::buildClipItems("[1, 2]", &model);
    EXPECT_EQ(log.debugs(), QStringList{"Invalid JSON: Expected a JSON object"});
    EXPECT_EQ(model.itemForKey("Sensor"), nullptr);
    // A null model must be tolerated; reaching the end of the test is the check.
    MetadataItemBuilder::buildClipItems(document({}), nullptr);
}

TEST(MetadataItemBuilder, NullShowsADashOnlyWhenFrameBased)
{
    MetadataItemModel model;
    // The same null goes in twice, once in a clip set and once in a frame. The frame-based item
    // gets the text "-", while the clip-based one keeps a null variant.
    MetadataItemBuilder::buildClipItems(
        document({set("Camera Device", QJsonObject{{"cameraVariant", QJsonValue::Null}})},
            {frame({{"Lens State", QJsonObject{{"lensIris", QJsonValue::Null}}}})}),
        &model);
    EXPECT_EQ(valueOf(model, "lensIris").toString(), "-");
    EXPECT_TRUE(model.itemForKey("lensIris")->isFrameBased());
    const QVariant clipBased = valueOf(model, "cameraVariant");
    EXPECT_TRUE(clipBased.isNull());
    EXPECT_NE(clipBased.toString(), "-");
    EXPECT_FALSE(model.itemForKey("cameraVariant")->isFrameBased());
}

TEST(MetadataItemBuilder, TextsOf129CharactersBecomeBytes)
{
    MetadataItemModel model;
    const QString long200(200, QLatin1Char('x'));
    // 128 characters is the longest text that stays a string; the 200 characters above are past
    // the limit and are stored as UTF-8 bytes.
    const QString long128(128, QLatin1Char('y'));
    MetadataItemBuilder::buildClipItems(
        document({set("Clip Info", QJsonObject{{"clipUMID", long200}, {"videoCodecVersion", long128}})}), &model);
    const QVariant bytes = valueOf(model, "clipUMID");
    EXPECT_EQ(bytes.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(bytes.toByteArray(), long200.toUtf8());
    EXPECT_EQ(valueOf(model, "videoCodecVersion").typeId(), QMetaType::QString);
}

// An empty rate leaves sensorSampleRate out of the document, and an empty angle means that no
// "Shutter Angle" item may appear.
struct ShutterCase {
    const char* exposure;
    std::optional<const char*> rate;
    std::optional<double> angle;
};

class MetadataItemBuilderShutter : public ::testing::TestWithParam<ShutterCase> { };

TEST_P(MetadataItemBuilderShutter, ExposureGivesItsDecimalItemAndTheShutterAngle)
{
    const ShutterCase c = GetParam();
    QJsonObject state{{"exposureTime", c.exposure}};
    if (c.rate)
        state.insert("sensorSampleRate", *c.rate);
    MetadataItemModel model;
    MetadataItemBuilder::buildClipItems(document({}, {frame({{"Sensor State", state}})}), &model);
    const TreeItem* decimal = model.itemForKey("Exposure Time (Decimal)");
    ASSERT_NE(decimal, nullptr);
    // The decimal item holds the exposure as it was given, even for a ratio such as "1/0"; turning
    // it into a number is left to the formatter.
    EXPECT_EQ(decimal->value()->toString(), c.exposure);
    EXPECT_TRUE(decimal->isFrameBased());
    const TreeItem* shutter = model.itemForKey("Shutter Angle");
    if (!c.angle) {
        EXPECT_EQ(shutter, nullptr);
        // The checks below dereference the shutter item, so a case without an angle ends here.
        return;
    }
    ASSERT_NE(shutter, nullptr);
    EXPECT_EQ(shutter->value()->typeId(), QMetaType::Double);
    // The angle is 360 times exposure times rate: 360 * 1/48 * 24 = 180, and with 24000/1001 it is
    // 179.82. The tolerance allows for the two decimals in the table.
    EXPECT_NEAR(shutter->value()->toDouble(), *c.angle, 0.005);
    EXPECT_TRUE(shutter->isFrameBased());
    // Both sit beside the exposure in the sensor state group.
    EXPECT_EQ(shutter->parentItem(), model.itemForKey("Sensor State"));
}

// The cases without an angle are a zero denominator on either side, no rate, a ratio of three
// parts, and a denominator too large for 32 bits.
INSTANTIATE_TEST_SUITE_P(Cases, MetadataItemBuilderShutter,
    ::testing::Values(ShutterCase{"1/48", "24/1", 180.0}, ShutterCase{"1/48", "24000/1001", 179.82},
        ShutterCase{"1/0", "24/1", std::nullopt}, ShutterCase{"1/48", "24/0", std::nullopt},
        ShutterCase{"1/48", std::nullopt, std::nullopt}, ShutterCase{"1/48/2", "24/1", std::nullopt},
        ShutterCase{"1/99999999999", "24/1", std::nullopt}));

TEST(MetadataItemBuilder, UserInfoEntriesBecomeNumberedItemsInTheSlate)
{
    MetadataItemModel model;
    const QJsonArray info{
        QJsonObject{{"key", "a"}, {"value", "first"}}, QJsonObject{{"key", "b"}, {"value", "second"}}};
    MetadataItemBuilder::buildClipItems(document({}, {}, {set("Slate Info", QJsonObject{{"userInfo", info}})}), &model);
    const TreeItem* slate = model.itemForKey("Slate Info");
    ASSERT_NE(slate, nullptr);
    // Numbering starts at 1 and follows the array order. The entry's own "key" text does not
    // appear; its "value" becomes the item's value.
    ASSERT_EQ(childKeys(slate), (QStringList{"User Info 1", "User Info 2"}));
    EXPECT_EQ(slate->child(0)->value()->toString(), "first");
    EXPECT_EQ(slate->child(1)->value()->toString(), "second");
    EXPECT_EQ(slate->child(0)->childCount(), 0);
}

TEST(MetadataItemBuilder, FiveFrameLinesAreLabelledByPosition)
{
    QJsonArray rects;
    for (int i = 0; i < 5; ++i)
        rects.append(QJsonObject{{"width", 100 + i}, {"height", 50}, {"top", 0}, {"left", i}});
    MetadataItemModel model;
    MetadataItemBuilder::buildClipItems(document({set("Frame Line", QJsonObject{{"framelineRect", rects}})}), &model);
    const TreeItem* lines = model.itemForKey("Frame Line");
    ASSERT_NE(lines, nullptr);
    // The first three get letters and later ones share one label. That makes the key ambiguous, so
    // the last rectangle is reached by row below.
    EXPECT_EQ(childKeys(lines),
        (QStringList{
            "Frame Line A", "Frame Line B", "Frame Line C", "Additional Frame Line", "Additional Frame Line"}));
    // The two generated items come before the members of the rectangle, which puts width at row 2;
    // for the fifth one it is 100 + 4 = 104.
    EXPECT_EQ(childKeys(lines->child(4)),
        (QStringList{"generatedDimensions", "generatedOffset", "width", "height", "top", "left"}));
    EXPECT_EQ(lines->child(4)->child(2)->value()->toInt(), 104);
    EXPECT_EQ(childKeys(model.itemForKey("Frame Lines")), QStringList{"Frame Line"});
}

TEST(MetadataItemBuilder, Lut3DEntriesAreLabelledByTheirIdentifier)
{
    const std::vector<std::pair<QString, QString>> cases{{"ulvomxf_llk_3d_lut_with_cdl_master", "3D LUT \u2022 CDL"},
        {"ulvomxf_llk_3d_lut_rec709", "3D LUT"}, {"ulvomxf_llk_3d_lut_log2log", "3D LUT \u2022 CMT"},
        {"ulvomxf_llk_3d_lut_drt_hdr", "3D LUT \u2022 DRT HDR"}, {"something else", "3D LUT"}};
    QJsonArray entries;
    for (const auto& [id, label] : cases)
        entries.append(QJsonObject{{"lut3DID", id}, {"lut3DMeshPoints", 33}});
    // An entry without an identifier still gets an item, with the plain label.
    entries.append(QJsonObject{{"lut3DMeshPoints", 17}});
    MetadataItemModel model;
    MetadataItemBuilder::buildClipItems(document({set("Processing", QJsonObject{{"lut3D", entries}})}), &model);
    const TreeItem* processing = model.itemForKey("Processing");
    ASSERT_NE(processing, nullptr);
    QStringList expected;
    for (const auto& pair : cases)
        expected << pair.second;
    expected << "3D LUT";
    EXPECT_EQ(childKeys(processing), expected);
    // The identifier is used up by the label and does not appear among the children.
    EXPECT_EQ(childKeys(processing->child(0)), QStringList{"lut3DMeshPoints"});
}

TEST(MetadataItemBuilder, ASetWithoutNameIsAnInvalidSetAndOneWithoutPayloadAddsNothing)
{
    MetadataItemModel model;
    MetadataItemBuilder::buildClipItems(
        document({set(QJsonValue::Undefined, QJsonObject{{"cameraModel", "K2"}}),
            set(5, QJsonObject{{"cameraVariant", "V"}}), set("Nothing", QJsonArray{1, 2}), QJsonValue(3)}),
        &model);
    EXPECT_NE(model.itemForKey("Invalid Set Name"), nullptr);
    EXPECT_EQ(valueOf(model, "cameraModel").toString(), "K2");
    EXPECT_EQ(valueOf(model, "cameraVariant").toString(), "V");
    EXPECT_EQ(model.itemForKey("Nothing"), nullptr);
}

TEST(MetadataItemBuilder, StoredFramesOfADocumentRegisterTheLatestValues)
{
    MetadataItemModel model;
    MetadataItemBuilder::buildClipItems(document({},
                                            {frame({{"Lens State", QJsonObject{{"lensIris", 2.8}}}}),
                                                frame({{"Lens State", QJsonObject{{"lensIris", 4.0}}}})}),
        &model);
    // Both frames write to the same key, and the later one wins.
    EXPECT_DOUBLE_EQ(valueOf(model, "lensIris").toDouble(), 4.0);
}

// Only items under their own key follow a refresh; members kept under a structured, rectangle or list
// item keep the values the model was built with.
TEST(MetadataItemBuilder, ARefreshChangesOnlyItemsRegisteredUnderTheirOwnKey)
{
    // Makes a frame with a plain value, a structured item and a rectangle, whose numbers all
    // change between the build and the refresh.
    const auto frameWith = [](double iris, int limit, int rectWidth) {
        return frame({{"Lens State",
            QJsonObject{{"lensIris", iris}, {"lensFocalLength", 35},
                {"lensScaleRawEncoderLimitsIris", QJsonObject{{"max", limit}}},
                {"acquisitionRect", QJsonObject{{"width", rectWidth}}}}}});
    };
    MetadataItemModel model;
    MetadataItemBuilder::buildClipItems(document({}, {frameWith(2.8, 10, 100)}), &model);
    const TreeItem* limits = model.itemForKey("lensScaleRawEncoderLimitsIris");
    ASSERT_NE(limits, nullptr);
    ASSERT_EQ(childKeys(limits), QStringList{"max"});
    const TreeItem* rect = model.itemForKey("acquisitionRect");
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(childKeys(rect), (QStringList{"generatedDimensions", "generatedOffset", "width"}));

    QJsonObject refreshed = frameWith(5.6, 20, 200);
    // QJsonObject hands out copies, so the changed lens state has to be written back into the
    // frame; removing the key from this copy alone would not reach the document.
    QJsonObject lensState = refreshed["frameBasedMetadataSets"].toObject()["Lens State"].toObject();
    lensState.remove("lensFocalLength");
    refreshed["frameBasedMetadataSets"] = QJsonObject{{"Lens State", lensState}};
    MetadataItemBuilder::refreshFrameItems(document({}, {refreshed}), &model);
    EXPECT_DOUBLE_EQ(valueOf(model, "lensIris").toDouble(), 5.6);
    EXPECT_EQ(valueOf(model, "lensFocalLength").toString(), "-"); // not in this frame
    // Still 10 although the refresh carried 20, and the rectangle's width stays 100 rather than
    // 200.
    EXPECT_EQ(limits->child(0)->value()->toInt(), 10);
    EXPECT_EQ(rect->child(2)->value()->toInt(), 100);
    // The pointers taken before the refresh are used after it, which relies on the refresh keeping
    // the existing items rather than rebuilding them.
    EXPECT_EQ(model.itemForKey("lensScaleRawEncoderLimitsIris"), limits);
}

TEST(MetadataItemBuilder, ARefreshWithABadTextStillShowsDashes)
{
    MetadataItemModel model;
    MetadataItemBuilder::buildClipItems(
        document({}, {frame({{"Lens State", QJsonObject{{"lensIris", 2.8}}}})}), &model);
    // Created after the build, so it holds messages from the two refreshes alone.
    MessageLog log;
    MetadataItemBuilder::refreshFrameItems("not json", &model);
    EXPECT_EQ(valueOf(model, "lensIris").toString(), "-");
    // A refresh does not ask for the top-level keys that a build requires, so an empty object must
    // not be reported as lacking them.
    MetadataItemBuilder::refreshFrameItems("{}", &model);
    EXPECT_FALSE(log.debugs().join('\n').contains("Missing required key"));
}

TEST(MetadataItemBuilder, ANonAsciiClipNameReadsBackIntact)
{
    // Mixes two-byte and three-byte UTF-8 characters, so a detour through Latin-1 would be
    // noticed.
    const QString name = QString::fromUtf8("Škoda_\u65e5\u672c_\u2615_A001");
    MetadataItemModel model;
    MetadataItemBuilder::buildClipItems(document({}, {}, {set("Slate Info", QJsonObject{{"clipName", name}})}), &model);
    EXPECT_EQ(valueOf(model, "clipName").toString(), name);
}

TEST(MetadataItemBuilder, ClipDurationGivesAPlainDurationItem)
{
    MetadataItemModel model;
    MetadataItemBuilder::buildClipItems(document({set("Clip Info", QJsonObject{{"clipDuration", 240}})}), &model);
    const TreeItem* duration = model.itemForKey("Duration");
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(duration->value()->toInt(), 240);
    EXPECT_FALSE(duration->isFrameBased());
    // The extra item comes before the original, which stays under its own key.
    EXPECT_EQ(childKeys(model.itemForKey("Clip Info")), (QStringList{"Duration", "clipDuration"}));
}

// Ownership under odd documents: repeated sets and keys, empty objects, new keys under a repeated
// structured item, rectangles without members. LeakSanitizer and AddressSanitizer check the rest.
TEST(MetadataItemBuilder, RepeatedAndEmptyMembersLeaveEveryItemOwnedOnce)
{
    MetadataItemModel model;
    // The same key, cdlSlope, arrives as an object, as a different object and finally as the
    // number 3, while "empty" and the storedSize rectangle have no members.
    const QJsonObject first{
        {"cdlSlope", QJsonObject{{"r", 1}}}, {"empty", QJsonObject{}}, {"storedSize", QJsonObject{}}};
    const QJsonObject second{{"cdlSlope", QJsonObject{{"inner", QJsonObject{{"deep", 2}}}}},
        {"cdl", QJsonObject{{"cdlSaturation", 1}}}, {"userInfo", QJsonArray{1, QJsonObject{{"value", "x"}}}}};
    MetadataItemBuilder::buildClipItems(
        document({set("Color", first), set("Color", second), set("Color", QJsonObject{{"cdlSlope", 3}})},
            {frame({{"Lens State", QJsonObject{{"lensIris", 1}}}}), frame({{"Lens State", QJsonObject{}}})}),
        &model);
    EXPECT_EQ(model.itemForKey("empty"), nullptr);
    // "inner" was registered under the second cdlSlope, which the model did not keep.
    const TreeItem* inner = model.itemForKey("inner");
    ASSERT_NE(inner, nullptr);
    // The item stays registered and readable although it has no parent, so it cannot depend on the
    // tree for its lifetime.
    EXPECT_EQ(inner->parentItem(), nullptr);
    EXPECT_EQ(inner->child(0)->value()->toInt(), 2);
    EXPECT_EQ(valueOf(model, "cdlSlope").toInt(), 3);
    // Repeats the refresh with a structured key that the built document did not have, so the same
    // new item turns up three times. The last round leaves lensIris at 2.
    for (int i = 0; i < 3; ++i)
        MetadataItemBuilder::refreshFrameItems(
            document({}, {frame({{"Lens State", QJsonObject{{"lensIris", i}, {"newKey", QJsonObject{{"n", i}}}}}})}),
            &model);
    EXPECT_EQ(valueOf(model, "lensIris").toInt(), 2);
}

} // namespace
