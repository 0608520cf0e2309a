#include "BoundaryLayer/LookDescriptorUtils.h"
#include "BoundaryTestSupport.h"
#include "Core/Clip/ProResClipInfo.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "Core/Look/BasicLookSource.h"
#include "Core/Look/LookModel.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "LookTestSupport.h"
#include "Managers/LookManager.h"
#include "Managers/LookSourceManager.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using BoundaryTesting::MessageLog;
using DalvLib::Sdk::LookDescriptor;
using LookTesting::look;
using LookTesting::transformTargets;
using LookTesting::transformTo;
using namespace DalvQt::Types;
namespace LookDescriptorUtils = DalvQt::LookDescriptorUtils;
using DalvQt::toDalvQtColorSpace;

// Input look chosen by the test; look files by path (others do not parse).
class LookSdk : public LookTesting::InputLookSdk {
public:
    std::map<QString, LookDescriptor> files;
    std::optional<LookDescriptor> loadLookFile(const QString& path) override
    {
        const auto found = files.find(path);
        if (found == files.end())
            return std::nullopt;
        return found->second;
    }
};

std::unique_ptr<IClipInfo> ulvoClip(ColorSpace tonra, bool ignoresCameraSettings = false)
{
    ClipDescription d;
    d.name = QStringLiteral("A001.mxf");
    d.path = QStringLiteral("/clips/A001.mxf");
    d.frameCount = 48;
    d.tonraEncoding = tonra;
    d.defaultViewerColorSpace = Video_REC709;
    d.ignoresCameraSettings = ignoresCameraSettings;
    return std::make_unique<UlvoClipInfo>(d);
}

std::unique_ptr<IClipInfo> proResClip(ColorSpace tonra)
{
    ClipDescription d;
    d.name = QStringLiteral("B001.mov");
    d.path = QStringLiteral("/clips/B001.mov");
    d.frameCount = 24;
    d.tonraEncoding = tonra;
    d.defaultViewerColorSpace = Video_REC2020;
    return std::make_unique<ProResClipInfo>(d);
}

// A 3D-LUT look on Tonra3: a Zorv look, the clip's own.
LookDescriptor zorvLook()
{
    return look({LookTesting::identityCdl(), LookTesting::lut("clip-lut"), transformTo(Video_REC709)},
        Tonra_WideGamut_V3, Video_REC709);
}

LookDescriptor qvk4cLook(ColorSpace sdr, ColorSpace hdr, const std::string& lutName)
{
    return look({LookTesting::identityCdl(), LookTesting::lut(lutName), LookTesting::drt(sdr, hdr)},
        Tonra_WideGamut_V4, sdr);
}

// The managers wired as the composition root wires them.
class LookManagerTest : public ::testing::Test {
protected:
    LookManagerTest()
    {
        ensureApplication();
        QObject::connect(&manager, &LookManager::clipDescriptorRefreshed, &sources,
            &LookSourceManager::onClipDescriptorRefreshed);
        manager.setLookSourceCoordinator(sources.coordinator());
        QObject::connect(&manager, &LookManager::lookModelUpdated, [this](const LookModel* m) {
            log << QStringLiteral("lookModelUpdated(%1)").arg(m ? "model" : "null");
        });
        QObject::connect(&manager, &LookManager::updateViewerColorSpaceModel, [this](TargetColorSpaceModel t) {
            log << QStringLiteral("updateViewerColorSpaceModel(%1,%2)").arg(t.colorSpace).arg(t.isCustom);
        });
        QObject::connect(&manager, &LookManager::applyLookChanged,
            [this](bool apply) { log << QStringLiteral("applyLookChanged(%1)").arg(apply); });
        QObject::connect(&manager, &LookManager::lookTypeChanged, [this](LookType type, ColorSpace, ColorSpace) {
            log << QStringLiteral("lookTypeChanged(%1)").arg(type);
        });
        QObject::connect(&manager, &LookManager::externalLookChanged,
            [this](bool external) { log << QStringLiteral("externalLookChanged(%1)").arg(external); });
    }

    QStringList take()
    {
        QStringList out = log;
        log.clear();
        return out;
    }

    std::shared_ptr<LookDescriptor> effective() const
    {
        return manager.lookModel() ? manager.lookModel()->lookDescriptor() : nullptr;
    }

    LookSdk sdk;
    LookManager manager{&sdk};
    LookSourceManager sources{&sdk};
    QStringList log;
};

TEST_F(LookManagerTest, AClipWithItsOwnLookGetsAModelWithThatLook)
{
    sdk.input = zorvLook();
    const auto clip = ulvoClip(Tonra_WideGamut_V3);
    manager.onActiveClipInfoChanged(clip.get());
    ASSERT_NE(manager.lookModel(), nullptr);
    EXPECT_EQ(manager.lookModel()->lookType(), Zorv);
    EXPECT_TRUE(LookTesting::same(*manager.clipLook(), zorvLook()));
    EXPECT_EQ(sources.coordinator()->activeSource()->id(), QStringLiteral("clip"));
    EXPECT_EQ(take().last(), QStringLiteral("lookModelUpdated(model)"));

    // The same clip again changes nothing.
    manager.onActiveClipInfoChanged(clip.get());
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(LookManagerTest, AColourSpaceOnlyInputLookGreysTheClipSourceOut)
{
    MessageLog messages;
    sdk.input = LookDescriptorUtils::makeColorSpaceLook(Tonra_WideGamut_V4, Video_REC709);
    bool refreshedWithLook = true;
    QObject::connect(&manager, &LookManager::clipDescriptorRefreshed,
        [&](std::shared_ptr<const LookDescriptor>, bool has) { refreshedWithLook = has; });
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    manager.onActiveClipInfoChanged(clip.get());
    EXPECT_FALSE(refreshedWithLook);
    EXPECT_EQ(sources.clipLookSource()->descriptor(), nullptr);
    EXPECT_EQ(sources.coordinator()->activeSource()->id(), QStringLiteral("ulvo-assembly"));
    EXPECT_TRUE(messages.debugs().contains(QStringLiteral(
        "[LookDiag] onActiveClipInfoChanged: lookType=3 hasEmbeddedLook=false (clip source GREYED-OUT)")))
        << messages.debugs().join('\n').toStdString();
}

TEST_F(LookManagerTest, AClipWithoutTonraResetsTheLookStateAndMakesNoModel)
{
    sdk.input = zorvLook();
    const auto clip = proResClip(CS_Undefined);
    manager.onActiveClipInfoChanged(clip.get());
    EXPECT_EQ(take(),
        (QStringList{"updateViewerColorSpaceModel(4,0)", "applyLookChanged(0)", "lookTypeChanged(4)",
            "lookModelUpdated(null)"}));
    EXPECT_EQ(manager.lookModel(), nullptr);
    EXPECT_EQ(sdk.inputCalls, 0);
}

TEST_F(LookManagerTest, AFailingInputLookLeavesNoClipLookAndWarns)
{
    MessageLog messages;
    sdk.input = zorvLook();
    const auto first = ulvoClip(Tonra_WideGamut_V3);
    manager.onActiveClipInfoChanged(first.get());
    ASSERT_NE(sources.clipLookSource()->descriptor(), nullptr);

    sdk.input.reset();
    const auto second = ulvoClip(Tonra_WideGamut_V3);
    EXPECT_NO_THROW(manager.onActiveClipInfoChanged(second.get()));
    EXPECT_EQ(manager.lookModel(), nullptr);
    EXPECT_EQ(manager.clipLook(), nullptr);
    EXPECT_EQ(sources.clipLookSource()->descriptor(), nullptr);
    EXPECT_EQ(sources.coordinator()->activeSource()->id(), QStringLiteral("ulvo-assembly"));
    ASSERT_FALSE(messages.warnings().isEmpty());
    EXPECT_TRUE(messages.warnings().last().contains(QStringLiteral("No input metadata set")));
    EXPECT_EQ(take().last(), QStringLiteral("lookModelUpdated(null)"));
}

TEST_F(LookManagerTest, ARefusedApplyLookKeepsTheModelAndWarns)
{
    MessageLog messages;
    sdk.input = LookDescriptorUtils::makeColorSpaceLook(Tonra_WideGamut_V4, Video_REC709);
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    manager.onActiveClipInfoChanged(clip.get());
    const LookModel* model = manager.lookModel();
    ASSERT_NE(model, nullptr);
    const auto before = effective();
    take();
    EXPECT_NO_THROW(manager.onLookAppliedChanged(true));
    EXPECT_EQ(manager.lookModel(), model);
    EXPECT_EQ(effective(), before);
    EXPECT_TRUE(take().isEmpty());
    ASSERT_FALSE(messages.warnings().isEmpty());
    EXPECT_TRUE(messages.warnings().last().contains(QStringLiteral("Invalid look type to perform apply.")));
}

TEST_F(LookManagerTest, ApplyLookSwitchesAnApplicableLookAndAnnounces)
{
    sdk.input = zorvLook();
    const auto clip = ulvoClip(Tonra_WideGamut_V3);
    manager.onActiveClipInfoChanged(clip.get());
    take();
    manager.onLookAppliedChanged(false);
    EXPECT_EQ(take(), (QStringList{"applyLookChanged(0)", "lookModelUpdated(model)"}));
    EXPECT_EQ(LookTesting::kinds(*effective()), (std::vector<std::size_t>{4}));
}

TEST_F(LookManagerTest, ALookFileWithoutClipOnlyLogs)
{
    MessageLog messages;
    sdk.files[QStringLiteral("/looks/a.qvk4")] = zorvLook();
    manager.onApplyLookFileRequested(QStringLiteral("/looks/a.qvk4"));
    EXPECT_TRUE(take().isEmpty());
    EXPECT_EQ(messages.debugs(), QStringList{QStringLiteral("Cannot apply look file: no active clip")});
}

TEST_F(LookManagerTest, AFailedLookFileWhileALookFileIsInUseReturnsToTheClipLook)
{
    sdk.input = zorvLook();
    sdk.files[QStringLiteral("/looks/a.qvk4")]
        = look({LookTesting::cdl(2.0f), LookTesting::lut("file-lut"), transformTo(Video_REC709)}, Tonra_WideGamut_V3,
            Video_REC709);
    const auto clip = ulvoClip(Tonra_WideGamut_V3);
    manager.onActiveClipInfoChanged(clip.get());
    manager.onApplyLookFileRequested(QStringLiteral("/looks/a.qvk4"));
    EXPECT_TRUE(manager.hasExternalLook());
    EXPECT_EQ(take().last(), QStringLiteral("externalLookChanged(1)"));
    EXPECT_EQ(LookDescriptorUtils::summarize(*effective()).lut3dName, std::optional<std::string>("file-lut"));

    MessageLog messages;
    manager.onApplyLookFileRequested(QStringLiteral("/looks/broken.qvk4"));
    EXPECT_FALSE(manager.hasExternalLook());
    EXPECT_EQ(take().last(), QStringLiteral("externalLookChanged(0)"));
    EXPECT_EQ(LookDescriptorUtils::summarize(*effective()).lut3dName, std::optional<std::string>("clip-lut"));
    EXPECT_TRUE(messages.debugs().contains(QStringLiteral("Failed to parse look file: \"/looks/broken.qvk4\"")))
        << messages.debugs().join('\n').toStdString();
}

// The panel's edits make the assembled look the active one: the applied look file is no longer shown,
// so the look library is told to let it go (its row is no longer highlighted).
TEST_F(LookManagerTest, AnAssembledLookReplacingALookFileEndsTheExternalLook)
{
    sdk.input = zorvLook();
    sdk.files[QStringLiteral("/looks/a.qvk4")]
        = look({LookTesting::cdl(2.0f), LookTesting::lut("file-lut"), transformTo(Video_REC709)}, Tonra_WideGamut_V3,
            Video_REC709);
    const auto clip = ulvoClip(Tonra_WideGamut_V3);
    manager.onActiveClipInfoChanged(clip.get());
    manager.onApplyLookFileRequested(QStringLiteral("/looks/a.qvk4"));
    ASSERT_TRUE(manager.hasExternalLook());
    take();
    sources.coordinator()->setActiveSource(QStringLiteral("clip"));
    EXPECT_TRUE(manager.hasExternalLook());
    sources.coordinator()->setActiveSource(QStringLiteral("ulvo-assembly"));
    EXPECT_FALSE(manager.hasExternalLook());
    EXPECT_TRUE(take().contains(QStringLiteral("externalLookChanged(0)")));
}

TEST_F(LookManagerTest, Tonra4OnAChangeableClipKeepsAVideoTargetAndRestoresALogOne)
{
    sdk.input = zorvLook();
    const auto clip = ulvoClip(Tonra_WideGamut_V3);
    manager.onActiveClipInfoChanged(clip.get());

    manager.onViewerColorSpaceChanged({Video_P3_DCI_D65, false});
    manager.onTonraChanged(Tonra_WideGamut_V4);
    ASSERT_NE(effective(), nullptr);
    EXPECT_EQ(toDalvQtColorSpace(effective()->sourceColorSpace), Tonra_WideGamut_V4);
    EXPECT_EQ(transformTargets(*effective()), (std::vector<ColorSpace>{Video_P3_DCI_D65}));
    EXPECT_EQ(manager.lookModel()->targetColorSpaceModel(), (TargetColorSpaceModel{Video_P3_DCI_D65, false}));

    manager.onViewerColorSpaceChanged({Tonra_WideGamut, false});
    take();
    manager.onTonraChanged(Tonra_WideGamut_V4);
    EXPECT_EQ(manager.lookModel()->targetColorSpaceModel(), (TargetColorSpaceModel{Tonra_WideGamut, false}));
    EXPECT_EQ(effective(), nullptr);
    // The look went to Rec.709 before the log target came back.
    EXPECT_TRUE(take().contains(QStringLiteral("updateViewerColorSpaceModel(3,0)")));

    // Back to Tonra3: the clip's own look again.
    manager.onViewerColorSpaceChanged({Video_REC709, false});
    manager.onTonraChanged(Tonra_WideGamut_V3);
    EXPECT_EQ(manager.lookModel()->lookType(), Zorv);
}

TEST_F(LookManagerTest, ATonraChangeOnAFixedClipDoesNothing)
{
    sdk.input = zorvLook();
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    manager.onActiveClipInfoChanged(clip.get());
    take();
    manager.onTonraChanged(Tonra_WideGamut_V3);
    EXPECT_TRUE(take().isEmpty());
}

TEST_F(LookManagerTest, AClipThatIgnoresCameraSettingsGetsOnlyAColourSpaceTransform)
{
    sdk.input = zorvLook();
    const auto clip = ulvoClip(Tonra_WideGamut_V3, true);
    manager.onActiveClipInfoChanged(clip.get());
    ASSERT_NE(effective(), nullptr);
    EXPECT_EQ(LookTesting::kinds(*effective()), (std::vector<std::size_t>{4}));
    EXPECT_EQ(manager.lookModel()->lookType(), UlvoColorSpaceTransform);
    EXPECT_FALSE(effective()->description.has_value());
}

TEST_F(LookManagerTest, ACustomHdrTargetSurvivesASwitchBetweenCustomLooksThatOfferIt)
{
    sdk.input = zorvLook();
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    manager.onActiveClipInfoChanged(clip.get());
    manager.onActiveLookDescriptorChanged(
        std::make_shared<const LookDescriptor>(qvk4cLook(Video_REC709, Video_REC2100_PQ, "first")));
    manager.onViewerColorSpaceChanged({Video_REC2100_PQ, true});
    manager.onActiveLookDescriptorChanged(
        std::make_shared<const LookDescriptor>(qvk4cLook(Video_P3_DCI_D65, Video_REC2100_PQ, "second")));
    EXPECT_EQ(manager.lookModel()->targetColorSpaceModel(), (TargetColorSpaceModel{Video_REC2100_PQ, true}));
    EXPECT_EQ(toDalvQtColorSpace(effective()->targetColorSpace), Video_REC2100_PQ);
}

TEST_F(LookManagerTest, AViewerColourSpaceWithoutModelAnnouncesNoLook)
{
    manager.onViewerColorSpaceChanged({Video_REC709, false});
    EXPECT_EQ(take(), QStringList{"lookModelUpdated(null)"});
}

TEST(LookSourceManager, DeselectingEveryLibraryClearsBothAndFallsBackToTheClipOrAssembly)
{
    ensureApplication();
    LookSdk sdk;
    sdk.files[QStringLiteral("/lib/a.qvk4")] = zorvLook();
    LookSourceManager sources(&sdk);
    sources.onLibraryLookSelected(QStringLiteral("ulvo-looks"), QStringLiteral("/lib/a.qvk4"));
    EXPECT_EQ(sources.coordinator()->activeSource()->id(), QStringLiteral("ulvo-looks"));
    sources.onLibraryLookSelected(QStringLiteral("my-looks"), QStringLiteral("/lib/a.qvk4"));
    EXPECT_EQ(sources.coordinator()->activeSource()->id(), QStringLiteral("my-looks"));
    sources.onLibraryLookDeselected(QString());
    EXPECT_EQ(sources.myLooksSource()->descriptor(), nullptr);
    EXPECT_EQ(sources.ulvoLooksSource()->descriptor(), nullptr);
    EXPECT_EQ(sources.coordinator()->activeSource()->id(), QStringLiteral("ulvo-assembly"));

    sources.onClipDescriptorRefreshed(std::make_shared<const LookDescriptor>(zorvLook()), true);
    sources.onLibraryLookSelected(QStringLiteral("my-looks"), QStringLiteral("/lib/a.qvk4"));
    // An unreadable file deselects its library: back to the clip's own look.
    sources.onLibraryLookSelected(QStringLiteral("my-looks"), QStringLiteral("/lib/missing.qvk4"));
    EXPECT_EQ(sources.myLooksSource()->descriptor(), nullptr);
    EXPECT_EQ(sources.coordinator()->activeSource()->id(), QStringLiteral("clip"));
}

TEST(LookSourceManager, RegistersTheFiveSourcesInOrder)
{
    ensureApplication();
    LookSdk sdk;
    LookSourceManager sources(&sdk);
    QStringList ids;
    for (auto* source : sources.coordinator()->sources())
        ids << source->id();
    EXPECT_EQ(ids.size(), 5);
    EXPECT_EQ(ids.first(), QStringLiteral("clip"));
    EXPECT_TRUE(ids.contains(QStringLiteral("my-looks")));
    EXPECT_TRUE(ids.contains(QStringLiteral("ulvo-looks")));
}

} // namespace
