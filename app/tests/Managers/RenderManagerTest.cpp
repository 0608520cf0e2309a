/*
 * Drives a RenderManager through its slots and checks what arrives at a recording adapter, a fake
 * render wrapper and a gated settings adapter. Frame requests run from the manager through the
 * chain handler to the adapter, which writes its calls as text lines into the event list that the
 * fixture owns. Settings edits run through the parameterizer to the settings adapter, whose gate
 * can hold them so that a parametrization stays pending as long as a test needs. Tests close the
 * gate before an edit, make their requests, then open it and pump the event loop until nothing is
 * pending or held.
 */
#include "BoundaryLayer/RenderChainHandler.h"
#include "BoundaryLayer/SettingsParameterizer.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "BoundaryTestSupport.h"
#include "FakeRenderWrapper.h"
#include "GatedSdkAdapter.h"
#include "Managers/RenderManager.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "RecordingSdkAdapter.h"
#include "TestHome.h"
#include "Utils/DalvQtErrorValue.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using BoundaryTesting::MessageLog;
using Events = std::vector<std::string>;

// The chain's adapter records what reaches it; hooks let render refuse a request and selectGpuDevice a
// device of one platform.
class ChainAdapter : public BoundaryTesting::RecordingSdkAdapter {
public:
    using RecordingSdkAdapter::RecordingSdkAdapter;
    bool refuse = false;
    int refusedPlatform = -1;

    void selectGpuDevice(std::uint8_t platform, int deviceIndex, void* device) override
    {
        // The call is recorded before it can throw, so a refused selection still shows up in the
        // event list and the tests can check the order of attempts.
        RecordingSdkAdapter::selectGpuDevice(platform, deviceIndex, device);
        // The platform is an unsigned byte, compared here as an int from 0 to 255, so the default
        // of -1 matches no platform and nothing is refused.
        if (platform == refusedPlatform)
            throw DalvQt::DalvQtErrorValue(
                DalvQt::Result(DalvQt::ErrorCode::INVALID_STATE, "no such processing device", "test", 1, ""));
    }

    void render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize, std::uint64_t = 0) override
    {
        // Recorded before the refusal, as for the device. The fourth argument is not passed on, so
        // a recorded line holds three numbers, as in "render 5 10 -1".
        RecordingSdkAdapter::render(startFrame, frameCount, stepSize);
        if (refuse)
            throw DalvQt::DalvQtErrorValue(DalvQt::Result(
                DalvQt::ErrorCode::INDEX_OUT_OF_BOUNDS, "frame range beyond the clip", "test", 1, ""));
    }
};

class RenderManagerTest : public ::testing::Test {
protected:
    RenderManagerTest()
    {
        ensureApplication();
        // The members below are built before this body runs, so clearing here drops whatever their
        // construction recorded and a test starts with an empty list.
        events.clear();
        QObject::connect(&manager, &RenderManager::newParametrization, [this] { ++announced; });
    }

    // One settings edit held at the parameterizer's gate, so a parametrization is pending.
    void startParametrization()
    {
        // The gate has to close before the edit is made. Otherwise the edit could pass before the
        // wait below, and nothing would be left pending.
        settingsAdapter.closeGate();
        // The model dies with this function while the edit is still held at the gate, so whatever
        // is needed from it must be taken during the slot call.
        ClipSettingsModel model;
        model.setExposure(1600);
        manager.onClipSettingsUpdated(&model);
        settingsAdapter.waitUntilHeld();
        ASSERT_TRUE(parameterizer.isParametrizationPending());
    }

    // The argument is a lower bound for announcements plus recorded renders. Both are counted over
    // the whole test, not from this call, so callers still check the exact numbers themselves.
    void finishParametrization(int announcementsOrReplays)
    {
        settingsAdapter.openGate();
        EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
            return !parameterizer.isParametrizationPending() && !manager.hasHeldRequest()
                && (announced + renders()) >= announcementsOrReplays;
        }));
        // One more pass over the event queue lets a surplus replay or announcement arrive, so that
        // a test expecting one would notice a second.
        QCoreApplication::processEvents();
    }

    int renders() const
    {
        int n = 0;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: "render 9 9 -1" counts, "stopRendering" does not.
        for (const auto& e : events)
            n += e.rfind("render ", 0) == 0 ? 1 : 0;
        return n;
    }

    // Only the chain's stop and render calls.
    Events chainCalls() const
    {
        Events calls;
        for (const auto& e : events)
            if (e == "stopRendering" || e.rfind("render ", 0) == 0)
                calls.push_back(e);
        return calls;
    }

    // The order of these members matters. The adapter keeps recording into the list, the chain is
    // given the adapter and the wrapper, and the manager is given the chain and the parameterizer.
    // Destruction runs backwards, so the manager goes before the objects it was handed.
    Events events;
    ChainAdapter chainAdapter{events};
    BoundaryTesting::FakeRenderWrapper wrapper;
    DalvQt::RenderChainHandler chain{&chainAdapter, &wrapper, nullptr};
    BoundaryTesting::GatedSdkAdapter settingsAdapter;
    DalvQt::SettingsParameterizer parameterizer{&settingsAdapter};
    RenderManager manager{&chain, &parameterizer};
    int announced = 0;
};

TEST_F(RenderManagerTest, ARequestWithNothingPendingStopsTheChainThenRenders)
{
    manager.onRenderFrames(5, 10, -1);
    EXPECT_EQ(chainCalls(), (Events{"stopRendering", "render 5 10 -1"}));
}

TEST_F(RenderManagerTest, TheInvokableFormsFillTheDefaults)
{
    struct Case {
        const char* signature;
        std::string expected;
    };
    // Arguments left out become start 0, count 1 and step 1. With start 7 and count 3 given, only
    // the step is filled in, which makes "render 7 3 1".
    const std::vector<Case> cases{
        {"onRenderFrames()", "render 0 1 1"},
        {"onRenderFrames(std::uint64_t)", "render 7 1 1"},
        {"onRenderFrames(std::uint64_t,std::uint64_t)", "render 7 3 1"},
        {"onRenderFrames(std::uint64_t,std::uint64_t,std::int64_t)", "render 7 3 -1"},
    };
    for (const auto& c : cases) {
        events.clear();
        const QMetaObject* meta = manager.metaObject();
        // The slot is looked up by its signature text, so renaming a parameter type in the
        // declaration breaks this lookup although direct C++ calls still compile.
        const int index = meta->indexOfSlot(c.signature);
        ASSERT_GE(index, 0) << c.signature;
        const QMetaMethod method = meta->method(index);
        const std::uint64_t start = 7;
        const std::uint64_t count = 3;
        const std::int64_t step = -1;
        bool invoked = false;
        // The invocation must supply as many arguments as the form found takes. A direct
        // connection runs the slot before invoke() returns, so the events can be compared without
        // running the event loop.
        switch (method.parameterCount()) {
        case 0:
            invoked = method.invoke(&manager, Qt::DirectConnection);
            break;
        case 1:
            invoked = method.invoke(&manager, Qt::DirectConnection, Q_ARG(std::uint64_t, start));
            break;
        case 2:
            invoked = method.invoke(
                &manager, Qt::DirectConnection, Q_ARG(std::uint64_t, start), Q_ARG(std::uint64_t, count));
            break;
        default:
            invoked = method.invoke(&manager, Qt::DirectConnection, Q_ARG(std::uint64_t, start),
                Q_ARG(std::uint64_t, count), Q_ARG(std::int64_t, step));
        }
        ASSERT_TRUE(invoked) << c.signature;
        EXPECT_EQ(chainCalls(), (Events{"stopRendering", c.expected})) << c.signature;
    }
}

TEST_F(RenderManagerTest, OnlyTheLastRequestHeldDuringAParametrizationIsReplayedOnce)
{
    startParametrization();
    manager.onRenderFrames(1, 1, 1);
    manager.onRenderFrames(2, 5, 1);
    manager.onRenderFrames(9, 9, -1);
    // Held requests leave the chain running what it has.
    EXPECT_TRUE(chainCalls().empty());
    finishParametrization(1);
    EXPECT_EQ(chainCalls(), (Events{"stopRendering", "render 9 9 -1"}));
    EXPECT_EQ(announced, 0);

    // A second parametrization with nothing held announces instead of replaying.
    startParametrization();
    finishParametrization(1);
    // The list is not cleared in between. That it still holds just the first replay shows that the
    // second parametrization sent nothing to the chain.
    EXPECT_EQ(chainCalls(), (Events{"stopRendering", "render 9 9 -1"}));
    EXPECT_EQ(announced, 1);
}

// A clip is announced and its frames asked for at once, its settings following in the same turn (as the
// clip manager does): no frame goes to the chain before the settings are applied; without settings the
// request goes once the turn is over.
TEST_F(RenderManagerTest, FramesAskedForAsAClipIsAnnouncedWaitForItsSettings)
{
    for (const bool withSettings : {true, false}) {
        SCOPED_TRACE(withSettings ? "settings follow" : "no settings");
        events.clear();
        ClipDescription description;
        description.name = QStringLiteral("A001C001");
        description.path = QStringLiteral("/clips/A001C001.mxf");
        description.frameCount = 8;
        description.frameRate = 24.0;
        const UlvoClipInfo clip(description);
        // The settings adapter lives through both passes of the loop, so the number applied is
        // compared with the count before this pass.
        const std::size_t appliedBefore = settingsAdapter.applied().size();
        if (withSettings)
            settingsAdapter.closeGate();
        // The announcement and both requests happen without a return to the event loop. The later
        // request replaces the earlier one, which is why "render 0 8 1" is expected and "render 0
        // 1 1" is not.
        manager.onActiveClipInfoChanged(&clip);
        manager.onRenderFrames(0, 1, 1);
        manager.onRenderFrames(0, 8, 1);
        ClipSettingsModel model;
        model.setExposure(1600);
        if (withSettings) {
            manager.onClipSettingsUpdated(&model);
            settingsAdapter.waitUntilHeld();
        }
        // Without settings, this turn of the event loop is what sends the held request. With
        // settings, the edit is still at the gate, and the same turn must not let the request
        // through.
        QCoreApplication::processEvents();
        if (withSettings) {
            EXPECT_TRUE(chainCalls().empty()) << "frames made before the clip's settings were applied";
            finishParametrization(1);
            EXPECT_EQ(settingsAdapter.applied().size(), appliedBefore + 1);
        }
        EXPECT_EQ(chainCalls(), (Events{"stopRendering", "render 0 8 1"}));
        EXPECT_FALSE(manager.hasHeldRequest());
        // Later requests go at once again.
        manager.onRenderFrames(3, 1, 1);
        EXPECT_EQ(chainCalls().back(), "render 3 1 1");
    }
}

TEST_F(RenderManagerTest, AParametrizationWithoutHeldRequestAnnouncesItself)
{
    startParametrization();
    finishParametrization(1);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(chainCalls().empty());
}

TEST_F(RenderManagerTest, ARefusedRequestIsLoggedAndDoesNotLeaveTheSlot)
{
    MessageLog log;
    chainAdapter.refuse = true;
    EXPECT_NO_THROW(manager.onRenderFrames(400, 1, 1));
    // The stop has already gone out when the render is refused, so both calls are in the list.
    EXPECT_EQ(chainCalls(), (Events{"stopRendering", "render 400 1 1"}));
    ASSERT_EQ(log.warnings().size(), 1);
    EXPECT_TRUE(log.warnings().front().contains(QStringLiteral("frame range beyond the clip")));

    // A refused replay does not stay held either.
    startParametrization();
    manager.onRenderFrames(401, 1, 1);
    finishParametrization(1);
    // The slot must be emptied even though the replay threw; a request left in it would be sent
    // again after the next parametrization.
    EXPECT_FALSE(manager.hasHeldRequest());
    EXPECT_EQ(log.warnings().size(), 2);
}

// How a parametrization ends without reaching the chain.
struct UnappliedCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    bool refused; // the chain refuses the parameters
    bool otherClip; // the chain changed clips while the edit waited
};

class RenderManagerUnappliedTest : public RenderManagerTest, public ::testing::WithParamInterface<UnappliedCase> { };

TEST_P(RenderManagerUnappliedTest, TheHeldRequestIsReplayedOnceWithThePreviousParameters)
{
    const UnappliedCase& c = GetParam();
    MessageLog log;
    // The edit is made while the adapter names this clip. The other-clip case changes the name
    // once the edit is held, so on opening the gate the edit belongs to a.mxf and the chain to
    // b.mxf.
    settingsAdapter.setClipName(QStringLiteral("/clips/a.mxf"));
    if (c.refused) {
        settingsAdapter.onSetDecoderParameters = [](const DalvLib::Sdk::DecoderParameters&) {
            throw DalvQt::DalvQtErrorValue(
                DalvQt::Result(DalvQt::ErrorCode::DALVLIB_IMAGESDK_ULVORAW_OPERATION_NOT_SUPPORTED,
                    "Transform UlvoCoreDecoder not present", "test", 1, ""));
        };
    }
    startParametrization();
    if (c.otherClip)
        settingsAdapter.setClipName(QStringLiteral("/clips/b.mxf"));
    manager.onRenderFrames(4, 20, 1);
    EXPECT_TRUE(chainCalls().empty());
    finishParametrization(1);
    EXPECT_EQ(chainCalls(), (Events{"stopRendering", "render 4 20 1"}));
    EXPECT_FALSE(manager.hasHeldRequest());
    // No parameters changed, so there is nothing to announce; the waiting request is replayed all
    // the same, or its frames would never come.
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(settingsAdapter.applied().empty());

    // The next edit for the chain's clip is applied and announced as before.
    settingsAdapter.onSetDecoderParameters = nullptr;
    // In the other-clip case the adapter names b.mxf by now, and this edit is made under that
    // name, so edit and chain agree again.
    startParametrization();
    finishParametrization(1);
    EXPECT_EQ(settingsAdapter.applied().size(), 1u);
    EXPECT_EQ(announced, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderManagerUnappliedTest,
    ::testing::Values(
        UnappliedCase{"RefusedByTheChain", true, false}, UnappliedCase{"MadeForAnotherClip", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderManagerTest, AFailedItemFollowedByAnotherReplaysTheRequestOnce)
{
    int calls = 0;
    // Only the first call throws. The edit with exposure 1600 is lost and the second one, with
    // 3200, goes through.
    settingsAdapter.onSetDecoderParameters = [&](const DalvLib::Sdk::DecoderParameters&) {
        if (++calls == 1)
            throw DalvQt::DalvQtErrorValue(DalvQt::Result(DalvQt::ErrorCode::INVALID_VALUE, "refused", "test", 1, ""));
    };
    MessageLog log;
    startParametrization();
    ClipSettingsModel second;
    second.setExposure(3200);
    manager.onClipSettingsUpdated(&second);
    // The request waits behind two edits. The failure of the first must not release it while the
    // second is pending, or a render would go out too early and perhaps a second one after it.
    manager.onRenderFrames(6, 1, 1);
    finishParametrization(1);
    EXPECT_EQ(chainCalls(), (Events{"stopRendering", "render 6 1 1"}));
    ASSERT_EQ(settingsAdapter.applied().size(), 1u);
    EXPECT_EQ(settingsAdapter.applied().front()->exposureIndexOverride, std::optional<std::uint32_t>(3200));
}

// Where the set-up of the Metal device fails, and whether a device was in use before.
struct RefusedDeviceCase {
    const char* name;
    // The two places throw different types: the wrapper a std::runtime_error, the adapter a
    // DalvQtErrorValue. The manager has to handle both alike.
    bool inWrapper; // else in the adapter
    bool cpuBefore;
    // The text of the exception, which must come through unchanged in the signal and be contained
    // in the first warning.
    const char* reason;
};

class RenderManagerRefusedDeviceTest : public RenderManagerTest,
                                       public ::testing::WithParamInterface<RefusedDeviceCase> { };

TEST_P(RenderManagerRefusedDeviceTest, TheDeviceBeforeIsSetUpAgainAndTheRefusalIsToldAfterTheSlot)
{
    const RefusedDeviceCase& c = GetParam();
    MessageLog log;
    std::vector<std::tuple<GpuDevice, GpuDevice, QString>> refusals;
    QObject::connect(&manager, &RenderManager::gpuDeviceRefused,
        [&](GpuDevice refused, GpuDevice kept, QString reason) { refusals.emplace_back(refused, kept, reason); });
    if (c.cpuBefore)
        manager.onSelectedGpuDeviceChanged(GpuDevice::cpu());
    if (c.inWrapper) {
        wrapper.onSetGpuDevice = [](const GpuDevice& device) {
            if (device.platform() == GpuEnums::Platform::METAL)
                throw std::runtime_error("Vulkan device lost");
        };
    } else {
        chainAdapter.refusedPlatform = 3;
    }
    // Drops the calls of an earlier CPU selection, so the events below come from the refused
    // change alone.
    events.clear();
    EXPECT_NO_THROW(manager.onSelectedGpuDeviceChanged(GpuDevice::metal()));
    EXPECT_TRUE(refusals.empty()) << "told only after the slot";
    // The wrapper lists attempts, including the one that throws. Starting on the CPU gives CPU,
    // Metal, CPU: the first set-up, the refused change and the way back. With no device before,
    // the list is Metal, then CPU as the fallback.
    const std::vector<GpuDevice> expectedDevices = c.cpuBefore
        ? std::vector<GpuDevice>{GpuDevice::cpu(), GpuDevice::metal(), GpuDevice::cpu()}
        : std::vector<GpuDevice>{GpuDevice::metal(), GpuDevice::cpu()};
    EXPECT_EQ(wrapper.devices(), expectedDevices);
    // The chain ends on the CPU: the last device selected on the adapter is platform 1.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "selectGpuDevice 1 0");

    // The refusal is delivered from the event queue, so a receiver may open a dialog or select a
    // device without doing so inside the slot that failed.
    QCoreApplication::processEvents();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(std::get<0>(refusals[0]), GpuDevice::metal());
    EXPECT_EQ(std::get<1>(refusals[0]), GpuDevice::cpu());
    EXPECT_EQ(std::get<2>(refusals[0]), QString::fromLatin1(c.reason));
    ASSERT_FALSE(log.warnings().isEmpty());
    EXPECT_TRUE(log.warnings().front().contains(QString::fromLatin1(c.reason))) << log.warnings().front().toStdString();

    // Turning the selection back to the device in use sets up nothing again.
    events.clear();
    // A user interface that turns its selection back announces the kept device once more. The
    // manager must recognise it as the one in use, or each refusal would cost another set-up.
    manager.onSelectedGpuDeviceChanged(GpuDevice::cpu());
    EXPECT_EQ(wrapper.devices(), expectedDevices);
    EXPECT_TRUE(events.empty());
}

// The four cases combine the place of the failure with whether the CPU was in use before.
INSTANTIATE_TEST_SUITE_P(Cases, RenderManagerRefusedDeviceTest,
    ::testing::Values(RefusedDeviceCase{"WrapperAtTheStart", true, false, "Vulkan device lost"},
        RefusedDeviceCase{"WrapperAfterTheCpu", true, true, "Vulkan device lost"},
        RefusedDeviceCase{"AdapterAtTheStart", false, false, "no such processing device"},
        RefusedDeviceCase{"AdapterAfterTheCpu", false, true, "no such processing device"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderManagerTest, ADeviceThatCannotBeSetUpAgainLeavesNoDevice)
{
    MessageLog log;
    std::vector<GpuDevice> kept;
    QObject::connect(&manager, &RenderManager::gpuDeviceRefused,
        [&](GpuDevice, GpuDevice device, QString) { kept.push_back(device); });
    // Every device is refused here, so the fallback fails after Metal does. That makes two
    // warnings but a single signal, which names no device as the one kept.
    wrapper.onSetGpuDevice = [](const GpuDevice&) { throw std::runtime_error("no Vulkan"); };
    EXPECT_NO_THROW(manager.onSelectedGpuDeviceChanged(GpuDevice::metal()));
    QCoreApplication::processEvents();
    EXPECT_EQ(kept, (std::vector<GpuDevice>{GpuDevice::noDevice()}));
    EXPECT_EQ(log.warnings().size(), 2);
}

TEST_F(RenderManagerTest, StopAndDeviceGoToTheChain)
{
    manager.onStopRendering();
    EXPECT_EQ(chainCalls(), (Events{"stopRendering"}));
    manager.onSelectedGpuDeviceChanged(GpuDevice::cpu());
    EXPECT_EQ(wrapper.devices().size(), 1u);
}

} // namespace
