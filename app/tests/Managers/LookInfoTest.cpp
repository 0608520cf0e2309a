#include "ColorPanelTestSupport.h"
#include "LookTestSupport.h"
#include "TestHome.h"

#include "Core/Clip/UlvoClipInfo.h"
#include "Presentation/LookInfo/LookInfoController.h"
#include "Presentation/LookInfo/LookInfoDockWidget.h"
#include "Presentation/LookInfo/LookInfoTreeModel.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/MetadataBrowser/GroupTitleDelegate.h"
#include "Presentation/MetadataBrowser/MetadataTreeView.h"
#include "Presentation/MetadataBrowser/TreeItem.h"
#include "Utils/ColorSpaceText.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

using namespace DalvQt::Types;
using DalvLib::Sdk::LookDescriptor;
using DalvQt::TreeItem;
using LookTesting::look;

// The tree as "key=value" lines, children indented by two blanks.
QStringList lines(const QAbstractItemModel& model, const QModelIndex& parent = {}, const QString& indent = {})
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex key = model.index(row, 0, parent);
        const QVariant value = model.index(row, 1, parent).data();
        out << indent + key.data().toString() + (value.isValid() ? "=" + value.toString() : QString());
        out += lines(model, key, indent + "  ");
    }
    return out;
}

QStringList treeOf(const LookInfoData& data)
{
    LookInfoTreeModel model(nullptr);
    model.setRoot(LookInfoTreeModel::buildTree(data));
    return lines(model);
}

QString colorSpaceLabel(ColorSpace colorSpace)
{
    return DalvQt::Types::colorSpaceDisplayName(colorSpace);
}

std::shared_ptr<const LookDescriptor> shared(LookDescriptor look)
{
    return std::make_shared<const LookDescriptor>(std::move(look));
}

TEST(LookInfoTree, WithoutClipLookAndTargetThePanelIsEmpty)
{
    EXPECT_TRUE(treeOf(LookInfoData{}).isEmpty());
}

TEST(LookInfoTree, OneLutShowsItsRowsDirectlyAndTwoGetNumberedChildren)
{
    LookInfoData one;
    one.look = shared(look({LookTesting::lut("first", 0.8f)}, Tonra_WideGamut_V4, Video_REC709));
    EXPECT_EQ(treeOf(one),
        (QStringList{"3D LUT CMT", "  Mesh Points=2", "  Scaling Factor=65535", "  File Name=first", "  Intensity=0.8"}));

    LookInfoData two;
    DalvLib::Sdk::Lut3d second = LookTesting::lut("second");
    second.lutFileName.reset();
    two.look = shared(look({LookTesting::lut("first"), second}, Tonra_WideGamut_V4, Video_REC709));
    EXPECT_EQ(treeOf(two),
        (QStringList{"3D LUT CMT", "  LUT 1", "    Mesh Points=2", "    Scaling Factor=65535", "    File Name=first",
            "  LUT 2", "    Mesh Points=2", "    Scaling Factor=65535"}));
}

TEST(LookInfoTree, TheCdlGroupHidesTheIdentityAndShowsEveryRowOtherwise)
{
    LookInfoData identity;
    identity.look = shared(look({LookTesting::identityCdl()}, Tonra_WideGamut_V4, Video_REC709));
    EXPECT_TRUE(treeOf(identity).isEmpty());

    DalvLib::Sdk::Cdl saturated = LookTesting::identityCdl();
    saturated.saturation = 0.75f;
    LookInfoData changed;
    changed.look = shared(look({saturated}, Tonra_WideGamut_V4, Video_REC709));
    EXPECT_EQ(treeOf(changed),
        (QStringList{"CDL", "  Slope (R | G | B)=1  1  1", "  Offset (R | G | B)=0  0  0", "  Power (R | G | B)=1  1  1",
            "  Saturation=0.75"}));
}

TEST(LookInfoTree, ClipLookInfoColourSpacesAndDisplayLuts)
{
    LookInfoData data;
    data.clipLookInfo = LookInfoData::ClipLookInfo{QStringLiteral("Night.qvk4"), true, QStringLiteral("graded on set")};
    data.lookIntensity = 0.8;
    data.sourceColorSpace = Tonra_WideGamut_V4;
    data.targetColorSpace = Video_REC709;
    DalvLib::Sdk::Lut3d sdr = LookTesting::lut("sdr");
    sdr.designData = {1, 2, 3};
    sdr.designKey = "  key-7 \n";
    DalvLib::Sdk::Lut3d hdr = LookTesting::lut("hdr");
    hdr.designData = {4};
    data.sdrDisplayLut = LookInfoData::DisplayLut{sdr, Video_REC709};
    data.hdrDisplayLut = LookInfoData::DisplayLut{hdr, CS_Undefined};
    EXPECT_EQ(treeOf(data),
        (QStringList{"Look Info", "  File Name=Night.qvk4", "  Look Intensity=80%", "  Modified=Yes",
            "  Note=graded on set", "Color Space", "  Source Color Space=" + colorSpaceLabel(Tonra_WideGamut_V4),
            "  Target Color Space=" + colorSpaceLabel(Video_REC709), "3D LUT SDR", "  Mesh Points=2",
            "  Scaling Factor=65535", "  File Name=sdr", "  Design Key=key-7",
            "  Target Color Space=" + colorSpaceLabel(Video_REC709), "3D LUT HDR", "  Mesh Points=2",
            "  Scaling Factor=65535", "  File Name=hdr", "  Design Key="}));
}

TEST(LookInfoTree, LabelsAreRightAlignedAndGreyAndGroupsLeftAligned)
{
    LookInfoData data;
    data.sourceColorSpace = Tonra_WideGamut_V3;
    LookInfoTreeModel model(nullptr);
    model.setRoot(LookInfoTreeModel::buildTree(data));
    const QModelIndex group = model.index(0, 0);
    const QModelIndex label = model.index(0, 0, group);
    EXPECT_EQ(group.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_FALSE(group.data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(label.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(label.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(150, 150, 150));
    EXPECT_FALSE(model.index(0, 1, group).data(Qt::TextAlignmentRole).isValid());
    EXPECT_EQ(model.parent(label), group);
    EXPECT_FALSE(model.parent(group).isValid());
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.rowCount(model.index(0, 1)), 0);
}

TEST(LookInfoControllerTest, TheDockStartsHiddenInTheWindowMenuAndFollowsItsInputs)
{
    TestHome home;
    ensureApplication();
    DalvMainWindow window;
    LookInfoController controller(nullptr);
    controller.setLook({Video_REC709, false}, nullptr);
    EXPECT_EQ(controller.dock(), nullptr);

    controller.init(&window);
    LookInfoDockWidget* dock = controller.dock();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->objectName(), QStringLiteral("LookInfoDock"));
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Look Info"));
    EXPECT_TRUE(dock->isHidden());
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_TRUE(dock->treeView()->isHeaderHidden());
    // Built from what was stored before init, on the next change.
    ClipDescription d;
    d.name = QStringLiteral("A001.mxf");
    d.path = QStringLiteral("/clips/A001.mxf");
    d.tonraEncoding = Tonra_WideGamut_V4;
    d.staticMetadata.color.lookInfo.lookFilename = "Dusk.qvk4";
    const UlvoClipInfo clip(d);
    controller.setClipInfo(&clip);
    EXPECT_EQ(lines(*dock->model()),
        (QStringList{"Look Info", "  File Name=Dusk.qvk4", "  Modified=No", "Color Space",
            "  Source Color Space=" + colorSpaceLabel(Tonra_WideGamut_V4),
            "  Target Color Space=" + colorSpaceLabel(Video_REC709)}));
    EXPECT_TRUE(dock->treeView()->isExpanded(dock->model()->index(0, 0)));

    controller.setLook({Video_REC709, false},
        shared(look({LookTesting::identityCdl(), LookTesting::lut("cmt", 0.8f)}, Tonra_WideGamut_V4, Video_REC709)));
    EXPECT_TRUE(lines(*dock->model()).contains("  Look Intensity=80%"));
    EXPECT_TRUE(lines(*dock->model()).contains("  Intensity=0.8"));

    controller.setClipInfo(nullptr);
    controller.show();
    EXPECT_FALSE(lines(*dock->model()).contains("Look Info"));
    EXPECT_FALSE(dock->isHidden());

    bool listed = false;
    for (QAction* action : window.menuBar()->actions()) {
        if (action->menu() != nullptr && action->menu()->actions().contains(dock->toggleViewAction()))
            listed = true;
    }
    EXPECT_TRUE(listed);
}

// A dragged wheel updates the look about 30 times a second; the shown tree's row-size cache keeps only
// the rows of the current tree.
TEST(LookInfoControllerTest, RepeatedLookUpdatesKeepTheRowSizeCacheSmall)
{
    TestHome home;
    ensureApplication();
    DalvMainWindow window;
    window.resize(1200, 800);
    LookInfoController controller(nullptr);
    controller.init(&window);
    window.show();
    controller.show();
    LookInfoDockWidget* dock = controller.dock();
    ASSERT_NE(dock, nullptr);
    auto* delegate = dynamic_cast<GroupTitleDelegate*>(dock->treeView()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    qsizetype rows = 0;
    for (int i = 0; i < 60; ++i) {
        DalvLib::Sdk::Cdl cdl = LookTesting::identityCdl();
        cdl.slope[0] = 1.0f + 0.01f * float(i + 1);
        controller.setLook({Video_REC709, false},
            shared(look({cdl, LookTesting::lut("cmt", 0.8f)}, Tonra_WideGamut_V4, Video_REC709)));
        // Laying the tree out asks the delegate for every shown row's size.
        dock->treeView()->doItemsLayout();
        QApplication::processEvents();
        rows = lines(*dock->model()).size();
    }
    ASSERT_GT(rows, 0);
    EXPECT_GT(delegate->cachedSizeHintCount(), 0);
    EXPECT_LE(delegate->cachedSizeHintCount(), 2 * rows);
}

} // namespace
