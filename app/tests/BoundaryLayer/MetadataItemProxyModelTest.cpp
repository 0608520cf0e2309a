/*
 * Checks what the metadata browser shows: the texts, colors and alignment the item model returns
 * for each role, the change signals a rebuild sends, and the rows the proxy on top lets through.
 * The tests register raw items, call rebuildTree and then look rows up by their visible label,
 * since labels differ from keys. Changed values and newly seen keys reach the proxy through the
 * model's signals when the tree is rebuilt, while a change of clip type needs an explicit
 * invalidate. The last test runs Qt's model testers on both models and counts warnings through a
 * message handler.
 */
#include "Core/Clip/ProResClipInfo.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/MetadataItemProxyModel.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include "../QtPrinters.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>

#include <memory>

namespace {

using DalvQt::MetadataItemModel;
using DalvQt::MetadataItemProxyModel;
using DalvQt::TreeItem;

// With a parent given, the new item is appended to it at once. It then enters the model along with
// that parent and is not registered itself, as with the min and max of a limit.
TreeItem* item(const char* key, QVariant value = {}, TreeItem* parent = nullptr)
{
    auto* made = new TreeItem(QString::fromUtf8(key), value, parent);
    if (parent)
        parent->appendChild(made);
    return made;
}

QStringList shownLabels(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QStringList labels;
    for (int row = 0; row < model.rowCount(parent); ++row)
        labels << model.index(row, 0, parent).data().toString();
    return labels;
}

// Searches depth first and returns the first match, or an invalid index if there is none. Labels
// can repeat: "Linear Iris" stands under both Lens State and Lens Limits, so callers pass the
// group to search in. An invalid parent means the whole model.
QModelIndex find(const QAbstractItemModel& model, const QString& label, const QModelIndex& parent = {})
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == label)
            return index;
        if (const QModelIndex inner = find(model, label, index); inner.isValid())
            return inner;
    }
    return {};
}

// Counts the warnings the model testers print.
class WarningCounter {
public:
    // The message handler is process-wide and must be a plain function, hence the static members.
    // Let just one counter exist at a time: a second one would save handle as the previous
    // handler, and handle would then call itself without end.
    WarningCounter() { sPrevious = qInstallMessageHandler(&WarningCounter::handle); }
    ~WarningCounter() { qInstallMessageHandler(sPrevious); }
    static inline int warnings = 0;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            ++warnings;
        // Passes the message on, so counted warnings still appear in the test output.
        sPrevious(type, context, text);
    }
    static inline QtMessageHandler sPrevious = nullptr;
};

ClipDescription description()
{
    ClipDescription d;
    d.name = "A001";
    d.frameRate = 24.0;
    d.frameCount = 48;
    return d;
}

TEST(MetadataItemModelData, LabelsValuesAlignmentAndRawRoles)
{
    MetadataItemModel model;
    model.registerItem(item("Optic"));
    model.registerItem(item("Lens State"));
    TreeItem* iris = item("lensIris", 2800);
    iris->setFrameBased(true);
    model.registerItem(iris);
    // The limit has no value of its own; the text in its value column is put together from the min
    // and max children.
    TreeItem* limits = item("lensLimitsIris");
    item("min", 2000, limits);
    item("max", 10000, limits);
    model.registerItem(item("Lens Device"));
    model.registerItem(item("Lens Limits"));
    model.registerItem(limits);
    model.rebuildTree();
    const QModelIndex irisRow = find(model, "Linear Iris", find(model, "Lens State"));
    ASSERT_TRUE(irisRow.isValid());
    // The expected texts in these tests put 2000 at 1.4 and 4000 at 2.8, which is two stops
    // higher, so 1000 units make one stop. 2800 is therefore 1.4 plus eight tenths of a stop. The
    // user role still returns the raw number.
    EXPECT_EQ(irisRow.siblingAtColumn(1).data().toString(), "1.4 + 8/10 T-Stop");
    EXPECT_EQ(irisRow.siblingAtColumn(1).data(Qt::UserRole).toInt(), 2800);
    EXPECT_EQ(irisRow.data(Qt::UserRole).toString(), "lensIris");
    EXPECT_EQ(irisRow.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight);
    EXPECT_EQ(irisRow.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(150, 150, 150));
    const QModelIndex optic = find(model, "Optic");
    EXPECT_EQ(optic.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_FALSE(optic.data(Qt::ForegroundRole).isValid());
    const QModelIndex limitsRow = find(model, "Linear Iris", find(model, "Lens Limits"));
    ASSERT_TRUE(limitsRow.isValid());
    EXPECT_EQ(limitsRow.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(limitsRow.siblingAtColumn(1).data().toString(), "1.4 - 22 T-Stop");
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
}

TEST(MetadataItemModelData, TheFormatterToolTipIsTheValueColumnsToolTip)
{
    MetadataItemModel model;
    model.registerItem(item("Optic"));
    model.registerItem(item("Lens State"));
    model.registerItem(item("lensFocusDistanceImperial", 120000));
    model.rebuildTree();
    const QModelIndex value = find(model, "Focus Distance (Imperial)").siblingAtColumn(1);
    // The raw value is divided by 36000: 120000 / 36000 = 3.333... The cell shows two decimals and
    // the tooltip the full double.
    EXPECT_EQ(value.data().toString(), "3.33 yd");
    EXPECT_EQ(value.data(Qt::ToolTipRole).toString(), "3.3333333333333335 yd");
}

TEST(MetadataItemModelData, AFrameWithoutAFrameBasedKeyShowsADash)
{
    MetadataItemModel model;
    model.registerItem(item("Optic"));
    model.registerItem(item("Lens State"));
    model.registerItem(item("lensFocalLength", 50000));
    model.addFrameBasedKey("lensFocalLength");
    model.rebuildTree();
    const QModelIndex value = find(model, "Focal Length").siblingAtColumn(1);
    EXPECT_EQ(value.data().toString(), "50 mm");
    // The sequence for a new frame: reset, register what the frame brings, rebuild. This frame
    // brings nothing, so the dash set by the reset remains. The index taken earlier can be used
    // again because the second rebuild inserts no row.
    model.resetFrameBasedValues();
    model.rebuildTree();
    EXPECT_EQ(value.data().toString(), "-");
}

// After the first announcement to a listener, a rebuild announces only the levels whose values changed,
// with the rows above them, whose texts may follow their children.
TEST(MetadataItemModelData, ARebuildAnnouncesTheLevelsWhoseValuesChangedAndTheRowsAbove)
{
    MetadataItemModel model;
    for (const char* key : {"Optic", "Lens State", "Lens Device", "Lens Limits", "Camera Device"})
        model.registerItem(item(key));
    model.registerItem(item("cameraModel", "Dalv"));
    model.registerItem(item("lensIris", 2800));
    model.registerItem(item("lensFocalLength", 50000));
    TreeItem* limits = item("lensLimitsIris");
    TreeItem* min = item("min", 2000, limits);
    item("max", 10000, limits);
    model.registerItem(limits);
    model.rebuildTree();
    // The spy is connected after the first rebuild, so the next one announces every level although
    // no value has changed. The one after that has to stay silent.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.rebuildTree();
    EXPECT_GT(changed.count(), 3); // every level, heard for the first time
    changed.clear();
    model.rebuildTree();
    EXPECT_EQ(changed.count(), 0);

    const QModelIndex optic = find(model, "Optic");
    const QModelIndex lensState = find(model, "Lens State");
    model.itemForKey("lensIris")->setValue(4000);
    model.rebuildTree();
    // The "Lens State" level, then the "Lens State" and "Optic" rows.
    ASSERT_EQ(changed.count(), 3);
    // Each signal spans both columns. The first covers all rows of the level, the other two a
    // single row each, going up from the changed level to the top.
    EXPECT_EQ(changed[0].at(0).toModelIndex(), model.index(0, 0, lensState));
    EXPECT_EQ(changed[0].at(1).toModelIndex(), model.index(model.rowCount(lensState) - 1, 1, lensState));
    EXPECT_EQ(changed[1].at(0).toModelIndex(), lensState);
    EXPECT_EQ(changed[1].at(1).toModelIndex(), lensState.siblingAtColumn(1));
    EXPECT_EQ(changed[2].at(0).toModelIndex(), optic);
    EXPECT_EQ(changed[2].at(1).toModelIndex(), optic.siblingAtColumn(1));
    EXPECT_EQ(find(model, "Linear Iris", lensState).siblingAtColumn(1).data().toString(), "2.8 T-Stop");

    // The same number as another type is a change too.
    model.itemForKey("lensIris")->setValue(4000.0);
    model.rebuildTree();
    EXPECT_EQ(changed.count(), 6);

    // A limit's child: the limit row above shows the new range.
    changed.clear();
    const QModelIndex limitsRow = find(model, "Linear Iris", find(model, "Lens Limits"));
    EXPECT_EQ(limitsRow.siblingAtColumn(1).data().toString(), "1.4 - 22 T-Stop");
    // Changes the child directly, without registering anything. The lower bound goes from 2000 to
    // 4000, so the range text above it must go from 1.4 to 2.8.
    min->setValue(4000);
    model.rebuildTree();
    QList<QModelIndex> announced;
    for (const QList<QVariant>& signal : std::as_const(changed))
        announced << signal.at(0).toModelIndex();
    EXPECT_TRUE(announced.contains(limitsRow));
    EXPECT_EQ(limitsRow.siblingAtColumn(1).data().toString(), "2.8 - 22 T-Stop");
}

TEST(MetadataItemProxyModel, HidesEmptyLeavesHiddenKeysAndMxfDataOutsideProRes)
{
    MetadataItemModel model;
    model.registerItem(item("Camera Device"));
    model.registerItem(item("cameraModel", "Dalv"));
    model.registerItem(item("cameraVariant", ""));
    // No value at all, while cameraVariant above has an empty string; both leaves have to be
    // hidden. ndFilterIndex below is hidden although it has a value.
    model.registerItem(item("cameraSerialNumber"));
    model.registerItem(item("Optic"));
    model.registerItem(item("Filter"));
    model.registerItem(item("ndFilterIndex", 3));
    model.registerItem(item("ndFilterDensity", 0.6));
    model.registerItem(item("Ancillary Devices"));
    model.registerItem(item("Ancillary Device"));
    model.registerItem(item("ancDeviceName", "Diopter"));
    model.registerItem(item("MXF Generic Data"));
    model.registerItem(item("nativePictureEssenceDescriptor"));
    model.registerItem(item("colorSpace", "Rec709"));
    TreeItem* rect = item("Frame Line A");
    item("generatedOffset", "", rect);
    item("width", 1920, rect);
    model.registerItem(rect);
    // The proxy is attached before the tree is built, so it learns of the rows through the insert
    // signals.
    MetadataItemProxyModel proxy(&model, nullptr);
    model.rebuildTree();

    EXPECT_EQ(shownLabels(proxy), (QStringList{"Camera", "Optic"}));
    EXPECT_EQ(shownLabels(proxy, find(proxy, "Camera")), QStringList{"Model"});
    EXPECT_EQ(shownLabels(proxy, find(proxy, "ND Filter")), QStringList{"ND Filter Density"});
    EXPECT_EQ(shownLabels(proxy, find(proxy, "Ancillary Devices")), QStringList{"Ancillary Device"});

    const ProResClipInfo proRes(description());
    model.setClipInfo(&proRes);
    // This test calls invalidate after each switch to another clip so that the proxy filters its
    // rows again for the new type.
    proxy.invalidate();
    EXPECT_EQ(shownLabels(proxy), (QStringList{"Camera", "Optic", "MXF Generic Data"}));
    const UlvoClipInfo ulvo(description());
    model.setClipInfo(&ulvo);
    proxy.invalidate();
    EXPECT_EQ(shownLabels(proxy), (QStringList{"Camera", "Optic"}));
    // The model was given pointers to local clip infos that are destroyed before it, so the last
    // one is taken back here.
    model.setClipInfo(nullptr);

    // An empty offset stays: its value comes from the rectangle's values beside it.
    MetadataItemModel lines;
    lines.registerItem(item("Frame Line A"));
    TreeItem* offset = item("generatedOffset", "");
    // This tree is linked by hand and never rebuilt, so it has to be complete before the proxy is
    // created over it.
    lines.root()->appendChild(lines.itemForKey("Frame Line A"));
    lines.itemForKey("Frame Line A")->appendChild(offset);
    MetadataItemProxyModel linesProxy(&lines, nullptr);
    EXPECT_EQ(shownLabels(linesProxy, linesProxy.index(0, 0)), QStringList{"Offset (Left x Top)"});
}

TEST(MetadataItemProxyModel, TestersStaySilentWhileFramesBringNewKeys)
{
    // Declared first so that it already listens when the testers are constructed, and is destroyed
    // after them.
    WarningCounter counter;
    WarningCounter::warnings = 0;
    auto model = std::make_unique<MetadataItemModel>();
    MetadataItemProxyModel proxy(model.get(), nullptr);
    QAbstractItemModelTester modelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
    for (const char* key : {"Camera Device", "cameraModel", "Optic", "Lens State"})
        model->registerItem(item(key, key));
    model->registerItem(item("lensIris", 2800));
    model->addFrameBasedKey("lensIris");
    model->rebuildTree();
    EXPECT_EQ(shownLabels(proxy), (QStringList{"Camera", "Optic"}));
    // A persistent index follows its row through insertions but would become invalid on a model
    // reset, so its later validity shows that the group was kept.
    const QPersistentModelIndex lensState = find(proxy, "Lens State");
    ASSERT_TRUE(lensState.isValid());

    // Frame 2: a new leaf in a shown group, a new group, a value that empties and one that returns.
    model->resetFrameBasedValues();
    model->registerItem(item("lensFocalLength", 35000));
    model->addFrameBasedKey("lensFocalLength");
    model->registerItem(item("Lens Device"));
    model->registerItem(item("lensModel", "Prime"));
    model->registerItem(item("cameraVariant", ""));
    model->registerItem(item("Positional"));
    model->registerItem(item("orientation"));
    model->registerItem(item("pan", 12.5));
    model->rebuildTree();
    EXPECT_TRUE(lensState.isValid());
    EXPECT_EQ(shownLabels(proxy, lensState), (QStringList{"Linear Iris", "Focal Length"}));
    // A group seen only now comes after the groups already shown.
    EXPECT_EQ(shownLabels(proxy, find(proxy, "Optic")), (QStringList{"Lens State", "Lens Device"}));
    EXPECT_EQ(shownLabels(proxy), (QStringList{"Camera", "Optic", "Positional"}));
    // One leaf becomes empty and its sibling gains a value. No invalidate is called: the change
    // signals of the rebuild must be enough for the proxy to hide the first and show the second.
    model->itemForKey("cameraModel")->setValue(QString());
    model->itemForKey("cameraVariant")->setValue(QStringLiteral("B"));
    model->rebuildTree();
    EXPECT_EQ(shownLabels(proxy, find(proxy, "Camera")), QStringList{"Variant"});
    // Counts every Qt warning or critical message since the counter was set to zero, not just
    // those of the testers.
    EXPECT_EQ(WarningCounter::warnings, 0);
}

} // namespace
