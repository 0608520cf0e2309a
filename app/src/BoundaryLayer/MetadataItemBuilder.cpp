/*
 * Turns the metadata JSON of a clip into TreeItem objects registered with a MetadataItemModel. A
 * Pass walks the JSON recursively: without a parent, items are registered flat unless their key
 * asks for nesting, and below a parent they are nested. The model decides whether it keeps a
 * registered item; the Pass collects those it refuses and discards them when it ends. The clip
 * build and the frame refresh then have the model rebuild its tree, while addItems, addSetItems
 * and addFrameItems do not rebuild it.
 */
#include "BoundaryLayer/MetadataItemBuilder.h"

#include "BoundaryLayer/MetadataJsonKeys.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include <QDebug>
#include <QJsonParseError>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace DalvQt {

namespace {

namespace K = MetadataJsonKeys;

const QString kFrameBasedSets = QStringLiteral("frameBasedMetadataSets");

// Registered as items without a value at the start of a clip build, before any item from the JSON.
const QStringList& groupPlaceholders()
{
    static const QStringList keys{"Sensor", "Optic", "Recording", "Lens Limits", "Scale Raw Encoder",
        "Motor Raw Encoder", "Lens Converter", "Uncompensated Lens State", "Position", "Ancillary Devices",
        "Frame Lines", "Coordinate (X | Y | Z)"};
    return keys;
}

const QSet<QString>& rectangleKeys()
{
    static const QSet<QString> keys{"sampledRect", "displayRect", "acquisitionRect", "storedSize"};
    return keys;
}

// At the top level of a set, members of these objects stay under their item.
const QSet<QString>& structuredKeys()
{
    static const QSet<QString> keys{"sensorDimensions", "cdlSlope", "cdlOffset", "cdlPower", "lut3D", "lut3DDesign",
        "framelineRect", "colorSpace", "videoGamma", "videoPedestal", "videoSlope", "lensLimitsFocusMetric",
        "lensLimitsFocusImperial", "lensLimitsIris", "lensLimitsZoom", "lensScaleRawEncoderLimitsFocus",
        "lensScaleRawEncoderLimitsIris", "lensScaleRawEncoderLimitsFL", "lensMotorRawEncoderLimitsFocus",
        "lensMotorRawEncoderLimitsIris", "lensMotorRawEncoderLimitsFL"};
    return keys;
}

// Members of frame-based sets whose items are not marked frame-based.
const QSet<QString>& frameBasedExceptions()
{
    static const QSet<QString> keys{"posCRS", "checksumValue", "secondaryChecksumValue"};
    return keys;
}

struct LutLabel {
    const char* id;
    const char* label;
};

constexpr std::array<LutLabel, 7> kLutLabels{{
    {"ulvomxf_llk_3d_lut_rec709", "3D LUT"},
    {"ulvomxf_llk_3d_lut_with_cdl_rec709", "3D LUT \u2022 CDL"},
    {"ulvomxf_llk_3d_lut_with_cdl_master", "3D LUT \u2022 CDL"},
    {"ulvomxf_llk_3d_lut_log2log", "3D LUT \u2022 CMT"},
    {"ulvomxf_llk_3d_lut_master", "3D LUT \u2022 CMT"},
    {"ulvomxf_llk_3d_lut_drt_sdr", "3D LUT \u2022 DRT SDR"},
    {"ulvomxf_llk_3d_lut_drt_hdr", "3D LUT \u2022 DRT HDR"},
}};

// A missing, non-string or unlisted id gives the plain label. The labels are decoded as UTF-8
// because of their bullet character; the ids are plain Latin-1.
QString lutLabel(const QJsonValue& id)
{
    const QString text = id.isString() ? id.toString() : QString();
    for (const LutLabel& row : kLutLabels)
        if (text == QLatin1String(row.id))
            return QString::fromUtf8(row.label);
    return QStringLiteral("3D LUT");
}

// The position counts from 0 and must not be negative: 0 gives Frame Line A, 2 gives Frame Line C,
// and 3 or more the common label.
QString frameLineLabel(qsizetype position)
{
    static const std::array<const char*, 3> kNamed{"Frame Line A", "Frame Line B", "Frame Line C"};
    return position < 3 ? QString::fromLatin1(kNamed[static_cast<std::size_t>(position)])
                        : QStringLiteral("Additional Frame Line");
}

// "n/d" as two decimal 32-bit integers; a part that is not one reads as 0.
std::optional<std::pair<qint64, qint64>> readRatio(const QVariant& value)
{
    // "24/1" gives (24, 1), "1/x" gives (1, 0) and "24" gives nothing.
    const QStringList parts = value.toString().split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    const int numerator = parts[0].toInt(&ok);
    const qint64 n = ok ? numerator : 0;
    const int denominator = parts[1].toInt(&ok);
    const qint64 d = ok ? denominator : 0;
    return std::make_pair(n, d);
}

// rate x 360 x exposure; none unless both ratios are well formed with non-zero denominators.
std::optional<double> shutterAngle(const QVariant& exposure, const QVariant& rate)
{
    const auto e = readRatio(exposure);
    const auto r = readRatio(rate);
    if (!e || !r || e->second == 0 || r->second == 0)
        return std::nullopt;
    // An exposure of 1/48 at a rate of 24/1 gives 24 x 360 / 48 = 180 degrees. An exposure of 0/48
    // makes the inner division infinite and the angle 0.
    const double exposureSeconds = static_cast<double>(e->first) / static_cast<double>(e->second);
    const double frameRate = static_cast<double>(r->first) / static_cast<double>(r->second);
    return frameRate * 360.0 / (1.0 / exposureSeconds);
}

} // namespace

// One builder operation: items that the model did not keep are released when it ends, so that they
// stay valid as parents while the operation runs.
class MetadataItemBuilder::Pass {
public:
    explicit Pass(MetadataItemModel* model)
        : mModel(model)
    {
    }
    ~Pass()
    {
        for (TreeItem* item : mUnkept)
            mModel->discardItem(item);
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    MetadataItemModel* model() const { return mModel; }

    // Registers a parentless item; the pass keeps it when the model does not.
    void registerItem(TreeItem* item)
    {
        if (!mModel->registerItem(item))
            mUnkept.push_back(item);
    }
    // An item nobody holds (an empty object).
    void release(TreeItem* item) { mUnkept.push_back(item); }

    // Walks the JSON form directly (members in ascending key order, as a variant map holds them).
    void addItems(TreeItem* parent, const QJsonObject& members, bool frameBased);
    void addSetItems(const QJsonArray& sets);
    void addFrameItems(const QJsonArray& frames);

private:
    void addListEntries(TreeItem* item, const QJsonArray& entries, bool frameBased);
    void addValue(
        TreeItem* item, TreeItem* parent, const QJsonValue& value, const QJsonObject& members, bool frameBased);

    // Not owned. It has to outlive the pass, whose destructor still calls it.
    MetadataItemModel* mModel;
    std::vector<TreeItem*> mUnkept;
};

// At the top level, an object with an ordinary key gets an item of its own, but its members are
// registered beside it without a parent. Under a structured or rectangle key, or once a parent
// exists, the members of an object go below its item, so {"storedSize": {"width": 5}} puts width
// under storedSize.
void MetadataItemBuilder::Pass::addItems(TreeItem* parent, const QJsonObject& members, bool frameBased)
{
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        auto* item = new TreeItem(key, QVariant(), nullptr);
        item->setFrameBased(frameBased && !frameBasedExceptions().contains(key));

        bool keepUnder = parent != nullptr || structuredKeys().contains(key);
        if (rectangleKeys().contains(key)) {
            // Appended before the members are walked, so the generated rows come first among the
            // children. storedSize gets no offset row.
            item->appendChild(new TreeItem(QStringLiteral("generatedDimensions"), QVariant(), nullptr));
            if (key != QLatin1String("storedSize"))
                item->appendChild(new TreeItem(QStringLiteral("generatedOffset"), QVariant(), nullptr));
            keepUnder = true;
        }

        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            // An empty object adds nothing to the model; its item, with any generated rows, goes
            // to the pass for discarding.
            if (object.isEmpty()) {
                release(item);
                continue;
            }
            if (keepUnder && parent) {
                // The result is not needed here: the parent holds the item from the next line on,
                // so the pass must not discard it even when the model refuses it.
                mModel->registerItem(item);
                parent->appendChild(item);
            } else {
                registerItem(item);
            }
            addItems(keepUnder ? item : nullptr, object, frameBased);
        } else if (value.isArray()) {
            registerItem(item);
            addListEntries(item, value.toArray(), frameBased);
        } else {
            addValue(item, parent, value, members, frameBased);
        }
    }
}

void MetadataItemBuilder::Pass::addListEntries(TreeItem* item, const QJsonArray& entries, bool frameBased)
{
    const QString key = item->key();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries[i].isObject())
            continue;
        const QJsonObject entry = entries[i].toObject();
        // Numbers follow the position in the array, and skipped entries still count: a userInfo
        // list of object, number, object gives User Info 1 and User Info 3.
        const QString number = QString::number(i + 1);
        if (key == QLatin1String("lut3D")) {
            auto* child = new TreeItem(lutLabel(entry.value(QStringLiteral("lut3DID"))), QVariant(), nullptr);
            item->appendChild(child);
            addItems(child, entry, frameBased);
        } else if (key == QLatin1String("framelineRect")) {
            auto* child = new TreeItem(frameLineLabel(i), QVariant(), nullptr);
            child->appendChild(new TreeItem(QStringLiteral("generatedDimensions"), QVariant(), nullptr));
            child->appendChild(new TreeItem(QStringLiteral("generatedOffset"), QVariant(), nullptr));
            item->appendChild(child);
            addItems(child, entry, frameBased);
        } else if (key == QLatin1String("imageProcessingModelParameterTables")) {
            auto* child = new TreeItem(QStringLiteral("Parameter ") + number, QVariant(), nullptr);
            item->appendChild(child);
            addItems(child, entry, frameBased);
        } else if (key == QLatin1String("userInfo")) {
            item->appendChild(new TreeItem(
                QStringLiteral("User Info ") + number, entry.value(QStringLiteral("value")).toVariant(), nullptr));
        } else {
            // Entries of other lists get no row of their own; their members all go directly under
            // the list's item.
            addItems(item, entry, frameBased);
        }
    }
}

void MetadataItemBuilder::Pass::addValue(
    TreeItem* item, TreeItem* parent, const QJsonValue& original, const QJsonObject& members, bool frameBased)
{
    QVariant value = original.toVariant();
    // Done before the value is stored, so a null in a frame-based set is kept as a dash, while a
    // null elsewhere stays null.
    if (frameBased && value.typeId() == QMetaType::Nullptr)
        value = QStringLiteral("-");
    // Long texts are kept as their UTF-8 bytes.
    if (value.typeId() == QMetaType::QString && value.toString().size() >= 129)
        value = value.toString().toUtf8();
    item->setValue(value);
    const QString key = item->key();
    if (frameBased)
        mModel->addFrameBasedKey(key);
    if (parent)
        parent->appendChild(item);
    else
        registerItem(item);

    // Derived items are registered unplaced: the group tree puts them beside the item's set.
    if (key == QLatin1String("exposureTime")) {
        // Takes the same value as exposureTime, with no conversion here, and is marked frame-based
        // whatever flag was passed in.
        auto* decimal = new TreeItem(QStringLiteral("Exposure Time (Decimal)"), value, nullptr);
        decimal->setFrameBased(true);
        registerItem(decimal);
        // The rate is looked up among the members of the same JSON object, so a Shutter Angle item
        // appears only when exposureTime and sensorSampleRate stand side by side and shutterAngle
        // accepts both.
        const auto rate = members.constFind(QStringLiteral("sensorSampleRate"));
        if (rate != members.constEnd()) {
            if (const std::optional<double> angle = shutterAngle(value, rate.value().toVariant())) {
                auto* shutter = new TreeItem(QStringLiteral("Shutter Angle"), *angle, nullptr);
                shutter->setFrameBased(true);
                registerItem(shutter);
            }
        }
    } else if (key == QLatin1String("clipDuration")) {
        registerItem(new TreeItem(QStringLiteral("Duration"), value, nullptr));
    }
}

void MetadataItemBuilder::Pass::addSetItems(const QJsonArray& sets)
{
    for (const QJsonValue& set : sets) {
        if (!set.isObject())
            continue;
        const QJsonObject object = set.toObject();
        const QJsonValue name = object.value(K::metadataSetName());
        const QJsonValue payload = object.value(K::metadataSetPayload());
        // Checked before the name item is made, so a set without an object as payload leaves no
        // heading behind.
        if (!payload.isObject())
            continue;
        registerItem(
            new TreeItem(name.isString() ? name.toString() : QStringLiteral("Invalid Set Name"), QVariant(), nullptr));
        addItems(nullptr, payload.toObject(), false);
    }
}

// Adds no set name items, unlike addSetItems: the members of the sets object become the top-level
// items. Frames are walked in order, so a key found in several frames is registered once for each,
// and the model decides which items it keeps.
void MetadataItemBuilder::Pass::addFrameItems(const QJsonArray& frames)
{
    for (const QJsonValue& frame : frames) {
        if (!frame.isObject())
            continue;
        const QJsonValue sets = frame.toObject().value(kFrameBasedSets);
        if (sets.isObject())
            addItems(nullptr, sets.toObject(), true);
    }
}

void MetadataItemBuilder::buildClipItems(const QString& json, MetadataItemModel* model)
{
    buildClipItemsUtf8(json.toUtf8(), model);
}

void MetadataItemBuilder::buildClipItemsUtf8(const QByteArray& utf8, MetadataItemModel* model)
{
    if (!model)
        return;
    QJsonObject root;
    if (!rootObject(parseDocumentUtf8(utf8), root))
        return;
    // All three keys must be present before the first item is registered, so an incomplete
    // document leaves the model untouched. Only presence is checked; a value of another type reads
    // as empty in the conversions below.
    for (const QString& key : {K::descriptiveMetadataSets(), K::clipBasedMetadataSets(), K::frameBasedMetadata()}) {
        if (!root.contains(key)) {
            qDebug().noquote() << "Missing required key in JSON object:" << key;
            return;
        }
    }
    {
        // The enclosing braces end the pass before rebuildTree runs, so the items the model
        // refused are discarded before the tree is built.
        Pass pass(model);
        for (const QString& key : groupPlaceholders())
            pass.registerItem(new TreeItem(key, QVariant(), nullptr));
        pass.addSetItems(root.value(K::descriptiveMetadataSets()).toArray());
        pass.addSetItems(root.value(K::clipBasedMetadataSets()).toArray());
        pass.addFrameItems(root.value(K::frameBasedMetadata()).toObject().value(K::frames()).toArray());
    }
    model->rebuildTree();
}

void MetadataItemBuilder::refreshFrameItems(const QString& json, MetadataItemModel* model)
{
    refreshFrameItemsUtf8(json.toUtf8(), model);
}

void MetadataItemBuilder::refreshFrameItemsUtf8(const QByteArray& utf8, MetadataItemModel* model)
{
    if (!model)
        return;
    // Called before parsing, so the reset also happens when the text turns out to be unusable; the
    // method then returns without rebuilding the tree.
    model->resetFrameBasedValues();
    QJsonObject root;
    if (!rootObject(parseDocumentUtf8(utf8), root) || !root.contains(K::frameBasedMetadata()))
        return;
    {
        Pass pass(model);
        pass.addFrameItems(root.value(K::frameBasedMetadata()).toObject().value(K::frames()).toArray());
    }
    model->rebuildTree();
}

void MetadataItemBuilder::addItems(
    MetadataItemModel* model, TreeItem* parent, const QVariantMap& members, bool frameBased)
{
    if (!model)
        return;
    // The pass covers this one call, so items the model refuses are already discarded when it
    // returns.
    Pass pass(model);
    pass.addItems(parent, QJsonObject::fromVariantMap(members), frameBased);
}

void MetadataItemBuilder::addSetItems(const QJsonArray& sets, MetadataItemModel* model)
{
    if (!model)
        return;
    Pass pass(model);
    pass.addSetItems(sets);
}

void MetadataItemBuilder::addFrameItems(const QJsonArray& frames, MetadataItemModel* model)
{
    if (!model)
        return;
    Pass pass(model);
    pass.addFrameItems(frames);
}

QJsonDocument MetadataItemBuilder::parseDocument(const QString& json)
{
    return parseDocumentUtf8(json.toUtf8());
}

// On a syntax error fromJson gives a null document, which is passed on as it is. rootObject then
// turns it down, so one bad text logs two messages.
QJsonDocument MetadataItemBuilder::parseDocumentUtf8(const QByteArray& utf8)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        qDebug().noquote() << "JSON parse error:" << error.errorString();
    return document;
}

// Writes root only on success; an array or a null document leaves it as it was.
bool MetadataItemBuilder::rootObject(const QJsonDocument& document, QJsonObject& root)
{
    if (!document.isObject()) {
        qDebug().noquote() << "Invalid JSON: Expected a JSON object";
        return false;
    }
    root = document.object();
    return true;
}

} // namespace DalvQt
