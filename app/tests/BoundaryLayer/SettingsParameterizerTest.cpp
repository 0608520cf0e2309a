#include "BoundaryLayer/SettingsParameterizer.h"
#include "BoundaryTestSupport.h"
#include "Core/Look/LookModel.h"
#include "GatedSdkAdapter.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "Utils/DalvQtErrorValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <thread>

namespace {

using BoundaryTesting::GatedSdkAdapter;
using BoundaryTesting::MessageLog;
using DalvLib::Sdk::LookDescriptor;
using DalvQt::SettingsParameterizer;

class SettingsParameterizerTest : public ::testing::Test {
protected:
    SettingsParameterizerTest()
    {
        BoundaryTesting::ensureCoreApplication();
        QObject::connect(parameterizer.get(), &SettingsParameterizer::newParametrization, [this] { ++announced; });
        QObject::connect(parameterizer.get(), &SettingsParameterizer::parametrizationFailed, [this] { ++failed; });
    }

    // A raw settings edit told apart by its exposure; proxy gives the UlvoCore kind.
    void edit(int exposure, bool proxy = false)
    {
        ClipSettingsModel model;
        model.setExposure(exposure);
        if (proxy) {
            model.setProxyMode(ClipEnums::ProxyMode::ON);
        }
        parameterizer->onClipSettingsUpdated(&model);
    }

    void pushLook(std::shared_ptr<LookDescriptor> look)
    {
        LookModel model;
        model.setLookDescriptorForTesting(std::move(look));
        parameterizer->onLookModelUpdated(&model);
    }

    // Waits for the announcements and for pending to clear.
    void settle(int announcements)
    {
        EXPECT_TRUE(BoundaryTesting::processEventsUntil(
            [&] { return announced.load() >= announcements && !parameterizer->isParametrizationPending(); }));
        EXPECT_EQ(announced.load(), announcements);
    }

    std::vector<std::uint32_t> appliedExposures() const
    {
        std::vector<std::uint32_t> exposures;
        for (const auto& p : adapter.applied()) {
            exposures.push_back(p->exposureIndexOverride.value_or(0));
        }
        return exposures;
    }

    GatedSdkAdapter adapter;
    std::atomic<int> announced{0};
    std::atomic<int> failed{0};
    std::unique_ptr<SettingsParameterizer> parameterizer = std::make_unique<SettingsParameterizer>(&adapter);
};

TEST_F(SettingsParameterizerTest, ThreePushesBehindABusyWorkerApplyTheSecondAndThird)
{
    adapter.closeGate();
    edit(100);
    adapter.waitUntilHeld();
    edit(200);
    edit(400);
    edit(800);
    EXPECT_TRUE(parameterizer->isParametrizationPending());
    adapter.openGate();
    settle(3);
    EXPECT_EQ(appliedExposures(), (std::vector<std::uint32_t>{100, 400, 800}));
}

TEST_F(SettingsParameterizerTest, ALookAndTwoParameterSetsKeepTheLook)
{
    adapter.closeGate();
    edit(100);
    adapter.waitUntilHeld();
    auto look = std::make_shared<LookDescriptor>();
    look->description = "kept";
    pushLook(look);
    edit(200);
    edit(400);
    adapter.openGate();
    settle(3);
    EXPECT_EQ(appliedExposures(), (std::vector<std::uint32_t>{100, 400}));
    ASSERT_EQ(adapter.looksSet().size(), 1u);
    EXPECT_EQ(adapter.looksSet()[0].description, "kept");
}

TEST_F(SettingsParameterizerTest, EqualParametersAreAnnouncedButNotApplied)
{
    edit(800);
    settle(1);
    edit(800);
    settle(2);
    EXPECT_EQ(appliedExposures(), (std::vector<std::uint32_t>{800}));
    EXPECT_FALSE(parameterizer->isParametrizationPending());
}

TEST_F(SettingsParameterizerTest, TheOtherKindIsAlwaysApplied)
{
    edit(800);
    settle(1);
    edit(800, true);
    settle(2);
    edit(800);
    settle(3);
    const auto applied = adapter.applied();
    ASSERT_EQ(applied.size(), 3u);
    EXPECT_TRUE(applied[0]->asUlvoRaw());
    EXPECT_TRUE(applied[1]->asUlvoCore());
    EXPECT_TRUE(applied[2]->asUlvoRaw());
}

TEST_F(SettingsParameterizerTest, ANullOrEmptyLookClears)
{
    parameterizer->onLookModelUpdated(nullptr);
    settle(1);
    pushLook(nullptr);
    settle(2);
    EXPECT_EQ(adapter.lookClears(), 2);
    EXPECT_TRUE(adapter.looksSet().empty());
}

TEST_F(SettingsParameterizerTest, AnUnconfiguredAdapterQueuesNothing)
{
    adapter.configured = false;
    edit(800);
    pushLook(std::make_shared<LookDescriptor>());
    parameterizer->onLookModelUpdated(nullptr);
    EXPECT_FALSE(parameterizer->isParametrizationPending());
    parameterizer.reset();
    EXPECT_TRUE(adapter.applied().empty());
    EXPECT_EQ(adapter.lookClears(), 0);
    EXPECT_EQ(announced.load(), 0);
}

TEST_F(SettingsParameterizerTest, ANullModelQueuesNothing)
{
    parameterizer->onClipSettingsUpdated(nullptr);
    EXPECT_FALSE(parameterizer->isParametrizationPending());
}

TEST_F(SettingsParameterizerTest, DestructionAppliesNeitherQueuedItem)
{
    adapter.closeGate();
    parameterizer->onLookModelUpdated(nullptr);
    adapter.waitUntilHeld();
    auto first = std::make_shared<LookDescriptor>();
    auto second = std::make_shared<LookDescriptor>();
    const std::weak_ptr<LookDescriptor> firstWatch = first;
    const std::weak_ptr<LookDescriptor> secondWatch = second;
    pushLook(std::move(first));
    pushLook(std::move(second));
    // The destructor discards the queue before it waits for the worker.
    auto discarded = std::async(std::launch::async, [&] {
        while (!firstWatch.expired() || !secondWatch.expired()) {
            std::this_thread::yield();
        }
        adapter.openGate();
    });
    parameterizer.reset();
    discarded.get();
    EXPECT_EQ(adapter.lookClears(), 1);
    EXPECT_TRUE(adapter.looksSet().empty());
}

TEST_F(SettingsParameterizerTest, ARefusedParameterSetIsNotAnnounced)
{
    adapter.onSetDecoderParameters = [](const DalvLib::Sdk::DecoderParameters&) {
        throw DalvQt::DalvQtErrorValue(DalvQt::Result(DalvQt::ErrorCode::INVALID_VALUE, "refused.", "x", 1, ""));
    };
    MessageLog log;
    edit(800);
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return !parameterizer->isParametrizationPending(); }));
    parameterizer.reset();
    EXPECT_EQ(announced.load(), 0);
    EXPECT_EQ(failed.load(), 1);
    ASSERT_EQ(log.debugs().size(), 1);
    EXPECT_TRUE(log.debugs()[0].contains(
        QStringLiteral("refused.This should not happen. Validation returned that the parameters are valid.")))
        << log.debugs()[0].toStdString();
}

TEST_F(SettingsParameterizerTest, AnEditMadeBeforeTheChainChangedClipsIsNotApplied)
{
    adapter.setClipName(QStringLiteral("/clips/prores.mov"));
    adapter.closeGate();
    edit(800, true);
    adapter.waitUntilHeld();
    adapter.setClipName(QStringLiteral("/clips/vrx.mxf"));
    adapter.openGate();
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return failed.load() == 1; }));
    EXPECT_FALSE(parameterizer->isParametrizationPending());
    EXPECT_TRUE(adapter.applied().empty());

    edit(1600);
    settle(1);
    EXPECT_EQ(appliedExposures(), (std::vector<std::uint32_t>{1600}));
}

TEST_F(SettingsParameterizerTest, AnAdapterThrowingBadAllocOnceLeavesTheWorkerRunning)
{
    std::atomic<bool> thrown{false};
    adapter.onSetDecoderParameters = [&](const DalvLib::Sdk::DecoderParameters&) {
        if (!thrown.exchange(true)) {
            throw std::bad_alloc();
        }
    };
    MessageLog log;
    edit(100);
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return !parameterizer->isParametrizationPending(); }));
    EXPECT_EQ(log.warnings().size(), 1);
    edit(200);
    settle(1);
    EXPECT_EQ(appliedExposures(), (std::vector<std::uint32_t>{200}));
}

struct RejectedLookCase {
    std::list<DalvLib::Sdk::LookOperator> operators;
    const char* ops;
};

class SettingsParameterizerLookTest : public SettingsParameterizerTest,
                                      public ::testing::WithParamInterface<RejectedLookCase> { };

TEST_P(SettingsParameterizerLookTest, ARejectedLookNamesItsOperators)
{
    adapter.acceptLooks = false;
    auto look = std::make_shared<LookDescriptor>();
    look->sourceColorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    look->targetColorSpace = DalvLib::Sdk::ColorSpace::rec709Bt1886();
    look->operators = GetParam().operators;
    MessageLog log;
    pushLook(look);
    settle(1);
    EXPECT_TRUE(adapter.looksSet().empty());
    const QStringList criticals = log.criticals();
    ASSERT_EQ(criticals.size(), 2);
    EXPECT_EQ(criticals[0],
        QStringLiteral("[LookDiag] SDK rejected look descriptor: source= 2 target= 3 ops=[ \"%1\" ]")
            .arg(QString::fromLatin1(GetParam().ops)));
    EXPECT_TRUE(criticals[1].contains(QStringLiteral("Invalid look descriptor!"))) << criticals[1].toStdString();
    EXPECT_TRUE(criticals[1].startsWith(QStringLiteral("INVALID_VALUE"))) << criticals[1].toStdString();
}

using namespace DalvLib::Sdk;
INSTANTIATE_TEST_SUITE_P(Operators, SettingsParameterizerLookTest,
    ::testing::Values(RejectedLookCase{{}, ""}, RejectedLookCase{{Cdl{}, Lut3d{}}, "Cdl, Lut3d"},
        RejectedLookCase{
            {Matrix{}, Lut1d{}, ColorSpaceTransform{ColorSpace::rec709Bt1886()}, ColorSpaceTransform{CustomDrtLuts{}}},
            "RgbMatrix, Lut1d, CST(ColorSpace), CST(CustomDrt)"}));

TEST(SettingsParameterizerQueueTest, PopOnAClosedQueueWithItemsThrowsEndOfLife)
{
    MessageQueue<SettingsParameterizer::Item> queue;
    queue.push(SettingsParameterizer::Item(std::in_place_index<1>, nullptr));
    queue.close();
    try {
        queue.pop();
        FAIL() << "a closed queue handed out an item";
    } catch (const DalvQt::DalvQtErrorValue& e) {
        EXPECT_EQ(e.code(), DalvQt::ErrorCode::END_OF_LIFE);
        EXPECT_STREQ(e.message(), "pop: queue closed");
    }
}

} // namespace
