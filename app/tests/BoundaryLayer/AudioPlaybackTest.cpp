// The sound path from the viewer sink's frames to the meters and the device's stream, without a device:
// levels of known signals, the clip light, a jog's samples, clips without sound or with unreadable samples.
#include "BoundaryLayer/Audio/AudioPlayback.h"
#include "BoundaryLayer/Audio/SoundDeviceThread.h"
#include "BoundaryLayer/DalvLibUtils.h"
#include "BoundaryLayer/RenderChainHandler.h"
#include "BoundaryLayer/SdkAdapter.h"
#include "BoundaryLayer/ViewerSink.h"
#include "BoundaryTestSupport.h"
#include "Core/Clip/IClipInfo.h"
#include "DalvLib/Input/ClipSourceDecorator.h"
#include "FakeRenderWrapper.h"
#include "Input/MxfClipSupport.h"
#include "TestSoundServer.h"
#include "ThreadStartRefusal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A clip of ten frames at the frame rate (or of the metadata's clip).
class SoundClip : public IClipInfo {
public:
    explicit SoundClip(double fps = 25.0, const DalvLib::StaticMetadata& sm = {}) : IClipInfo(description(fps, sm), nullptr) {}
    bool isFrameSequence() const override { return false; }
    bool codecFlagA() const override { return false; }
    bool isProRes() const override { return false; }
    bool codecFlagB() const override { return false; }
    bool hasClipSettings() const override { return false; }
    bool canChangeTonra() const override { return false; }
    bool hasTonra() const override { return false; }

private:
    static ClipDescription description(double fps, const DalvLib::StaticMetadata& sm)
    {
        ClipDescription d;
        d.staticMetadata = sm;
        d.name = QStringLiteral("sound");
        d.frameCount = 10;
        d.frameRate = fps;
        return d;
    }
};

// 24-bit little-endian PCM of the integer samples.
std::vector<std::uint8_t> pcm24(const std::vector<std::int32_t>& samples)
{
    std::vector<std::uint8_t> bytes;
    for (const std::int32_t v : samples)
        for (int b = 0; b < 3; ++b)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    return bytes;
}

std::vector<std::int32_t> sine(double peakDb, std::size_t n)
{
    std::vector<std::int32_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int32_t>(std::lround(8388607.0 * std::pow(10.0, peakDb / 20.0)
            * std::sin(2 * std::numbers::pi * 1000.0 * (static_cast<double>(i) + 0.25) / 48000.0)));
    return s;
}

DalvLib::StaticMetadata soundMetadata(int bits, std::int64_t channels)
{
    DalvLib::StaticMetadata sm;
    DalvLib::Metadata::Audio a;
    a.audioBitDepth = bits;
    a.audioChannels = channels;
    a.audioSampleRate = 48000;
    a.audioCodec = "AES3";
    sm.audio = a;
    return sm;
}

// Calls deliver with the channels' bytes as the viewer sink hands them over.
template <class Deliver>
void withChannels(const std::vector<std::vector<std::uint8_t>>& channels, Deliver&& deliver)
{
    std::vector<DalvLib::span<const std::uint8_t>> spans;
    for (const auto& c : channels)
        spans.emplace_back(c.data(), c.size());
    deliver(DalvLib::span<const DalvLib::span<const std::uint8_t>>(spans.data(), spans.size()));
}

// Handed over by the viewer sink and shown.
void showOn(DalvQt::AudioPlayback& playback, std::uint64_t frame, const std::vector<std::vector<std::uint8_t>>& channels,
            const DalvLib::StaticMetadata& sm)
{
    withChannels(channels, [&](auto spans) { playback.onFrameAudio(frame, spans, sm); });
    playback.onFramePresented(frame);
}

// Whether the condition holds within ms, the core application's events processed meanwhile.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// No sound server, and none may be started for the test; a core application for the playbacks.
void withoutSoundServer()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/dalv-audio-playback-test");
    QDir().mkpath(folder);
    QFile conf(folder + QStringLiteral("/client.conf"));
    if (conf.open(QIODevice::WriteOnly))
        conf.write("autospawn = no\n");
    qputenv("PULSE_CLIENTCONFIG", (folder + QStringLiteral("/client.conf")).toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + folder + QStringLiteral("/nobody")).toLocal8Bit());
    static int argc = 1;
    static char name[] = "audio_playback_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

class AudioPlaybackTest : public testing::Test {
protected:
    static void SetUpTestSuite() { withoutSoundServer(); }

    void show(std::uint64_t frame, const std::vector<std::vector<std::uint8_t>>& channels, const DalvLib::StaticMetadata& sm)
    {
        showOn(playback, frame, channels, sm);
        shownAt = DalvQt::AudioPlayback::now();
    }
    // Handed over by the viewer sink, not yet shown.
    void hand(std::uint64_t frame, const std::vector<std::vector<std::uint8_t>>& channels, const DalvLib::StaticMetadata& sm)
    {
        withChannels(channels, [&](auto spans) { playback.onFrameAudio(frame, spans, sm); });
    }
    // What the stream plays until it is dry, rendered in blocks of the frames, stereo. Paced: as a device that
    // started as the last frame shown was shown and plays each block as soon as it is written, on a clock of
    // its own (that time and the samples written since), so a slow or loaded machine hears the same; else as
    // one that holds nothing.
    std::vector<float> heardUntilDry(std::size_t block, bool paced)
    {
        std::vector<float> heard;
        std::vector<float> out(2 * block);
        const auto next = [&] {
            return paced ? playback.render(out, 0.0, shownAt + static_cast<double>(heard.size() / 2) / 48000.0)
                         : playback.render(out, 0.0);
        };
        for (std::size_t n; (n = next()) > 0;)
            heard.insert(heard.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * n));
        return heard;
    }

    SoundClip clip;
    DalvQt::AudioPlayback playback;
    double shownAt = 0.0; // when show() last returned
};

TEST_F(AudioPlaybackTest, MetersReadMinusTwelveOnTheToneAndTheFloorOnTheSilentChannel)
{
    playback.setClip(&clip);
    show(0, {pcm24(sine(-12.0, 1920)), pcm24(std::vector<std::int32_t>(1920, 0))}, soundMetadata(24, 2));
    const auto levels = playback.levels();
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0].peakDb, -12.0, 0.5);
    EXPECT_NEAR(levels[0].rmsDb, -15.0, 0.5);
    EXPECT_EQ(levels[1].peakDb, DalvAudio::LevelMeter::kFloorDb);
    EXPECT_EQ(levels[1].rmsDb, DalvAudio::LevelMeter::kFloorDb);
    EXPECT_FALSE(levels[0].clipped);
}

TEST_F(AudioPlaybackTest, AFullScaleSquareLightsTheClipLightUntilItIsCleared)
{
    playback.setClip(&clip);
    std::vector<std::int32_t> square(1920);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 24) % 2 ? -8388608 : 8388607;
    show(0, {pcm24(square)}, soundMetadata(24, 1));
    ASSERT_EQ(playback.levels().size(), 1u);
    EXPECT_TRUE(playback.levels()[0].clipped);
    show(1, {pcm24(sine(-20.0, 1920))}, soundMetadata(24, 1));
    EXPECT_TRUE(playback.levels()[0].clipped) << "the light holds";
    playback.resetClipLight(0);
    EXPECT_FALSE(playback.levels()[0].clipped);
}

TEST_F(AudioPlaybackTest, AStepPlaysExactlyThatFramesSamplesOnce)
{
    playback.setClip(&clip);
    playback.setMode(DalvQt::AudioPlayback::Mode::Jog);
    std::vector<std::int32_t> left(1920);
    std::vector<std::int32_t> right(1920);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<std::int32_t>(i * 4093 % 8388608) - 4194304;
        right[i] = -left[i] / 3;
    }
    for (const std::uint64_t frame : {4u, 5u, 6u}) {
        SCOPED_TRACE(frame);
        for (auto& v : left)
            v = -v;
        show(frame, {pcm24(left), pcm24(right)}, soundMetadata(24, 2));
        const std::vector<float> heard = heardUntilDry(700, false);
        ASSERT_EQ(heard.size(), 2 * left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(heard[2 * i], static_cast<float>(left[i]) / 8388608.0f) << i;
            ASSERT_EQ(heard[2 * i + 1], static_cast<float>(right[i]) / 8388608.0f) << i;
        }
    }
    // The same frame shown again (a setting changed) is not heard again.
    show(6, {pcm24(left), pcm24(right)}, soundMetadata(24, 2));
    std::vector<float> out(2 * 700);
    EXPECT_EQ(playback.render(out, 0.0), 0u);
}

TEST_F(AudioPlaybackTest, ClipsWithoutSoundOrWithUnreadableSamplesMeterNothingOrTheFloor)
{
    playback.setClip(&clip);
    show(0, {}, DalvLib::StaticMetadata{});
    EXPECT_TRUE(playback.levels().empty()) << "a clip without sound shows no meters";
    // 8-bit samples are not read: silence, at the floor.
    show(1, {std::vector<std::uint8_t>(1920, 0x7f), std::vector<std::uint8_t>(1920, 0x80)}, soundMetadata(8, 2));
    ASSERT_EQ(playback.levels().size(), 2u);
    EXPECT_EQ(playback.levels()[0].peakDb, DalvAudio::LevelMeter::kFloorDb);
    // The channels' sound missing for a frame (the source could not read it): silence on every channel.
    show(2, {}, soundMetadata(24, 3));
    ASSERT_EQ(playback.levels().size(), 3u);
    EXPECT_EQ(playback.levels()[2].peakDb, DalvAudio::LevelMeter::kFloorDb);
    // A frame of hostile size is cut, not read beyond.
    show(3, {std::vector<std::uint8_t>(3 * 48000 * 5, 0x10)}, soundMetadata(24, 1));
    ASSERT_EQ(playback.levels().size(), 1u);
}

// A run in which one frame's sound could not be read: the stream holds that frame's share of samples as
// silence between its neighbours' samples, so the later frames stay where they belong, and the log says
// it once.
TEST_F(AudioPlaybackTest, AFrameWhoseSoundCannotBeReadPlaysItsShareAsSilenceWithOneLogLine)
{
    struct Case {
        const char* name;
        double fps;
        std::uint64_t damaged;
    };
    for (const Case c : {Case{"25 fps", 25.0, 2}, Case{"29.97 fps, a frame of 1602", 30000.0 / 1001, 3},
             Case{"29.97 fps, a frame of 1601", 30000.0 / 1001, 4}}) {
        SCOPED_TRACE(c.name);
        SoundClip rateClip(c.fps);
        playback.setClip(&rateClip);
        playback.setMode(DalvQt::AudioPlayback::Mode::Continuous);
        static std::atomic<int> lines{0};
        lines = 0;
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.contains(QStringLiteral("could not be read")))
                ++lines;
            if (previous != nullptr)
                previous(type, context, text);
        });
        // A constant level on both channels: the samples of each frame are told from silence one by one.
        const auto share = [&](std::uint64_t f) {
            return static_cast<std::size_t>(std::floor(static_cast<double>(f + 1) * 48000.0 / c.fps + 1e-6)
                - std::floor(static_cast<double>(f) * 48000.0 / c.fps + 1e-6));
        };
        std::size_t before = 0;
        std::size_t after = 0;
        // The run's first frame is shown; the later ones are handed over ahead of their presents.
        for (std::uint64_t f = 0; f < 7; ++f) {
            const std::vector<std::int32_t> level(share(f), 4194304);
            const std::vector<std::vector<std::uint8_t>> channels
                = f == c.damaged ? std::vector<std::vector<std::uint8_t>>{} : std::vector{pcm24(level), pcm24(level)};
            if (f == 0)
                show(f, channels, soundMetadata(24, 2));
            else
                hand(f, channels, soundMetadata(24, 2));
            if (f != c.damaged)
                (f < c.damaged ? before : after) += share(f);
        }
        qInstallMessageHandler(previous);
        const std::vector<float> heard = heardUntilDry(512, true);
        // The run starts at its first present: the few samples already due then are skipped.
        std::size_t i = 0;
        std::size_t loud = 0;
        while (i < heard.size() / 2 && heard[2 * i] > 0.25f)
            ++loud, ++i;
        std::size_t quiet = 0;
        while (i < heard.size() / 2 && std::fabs(heard[2 * i]) < 0.25f && std::fabs(heard[2 * i + 1]) < 0.25f)
            ++quiet, ++i;
        std::size_t loudAfter = 0;
        while (i < heard.size() / 2 && heard[2 * i] > 0.25f)
            ++loudAfter, ++i;
        // As much as was due by the first render skipped, however slow the machine.
        EXPECT_GT(loud, 0u);
        EXPECT_LE(loud, before);
        EXPECT_NEAR(static_cast<double>(quiet), static_cast<double>(share(c.damaged)), 1.0) << "the frame's silence";
        EXPECT_NEAR(static_cast<double>(loudAfter), static_cast<double>(after), 1.0) << "the later frames' sound";
        EXPECT_EQ(i, heard.size() / 2) << "nothing more after the last frame";
        EXPECT_EQ(lines.load(), 1) << "one log line for the damaged frame";
        ASSERT_EQ(playback.levels().size(), 2u);
        playback.setMode(DalvQt::AudioPlayback::Mode::Silent);
        playback.setClip(nullptr);
    }
}

// A clip opened shows a frame: that is not a step, and makes no sound; the next frame shown is a step.
TEST_F(AudioPlaybackTest, TheFrameShownWhenAClipOpensIsNotHeardTheNextStepIs)
{
    playback.setClip(&clip, true);
    playback.setMode(DalvQt::AudioPlayback::Mode::Jog);
    const std::vector<std::int32_t> level(1920, 4194304);
    std::vector<float> out(2 * 4096);
    show(0, {pcm24(level), pcm24(level)}, soundMetadata(24, 2));
    EXPECT_EQ(playback.render(out, 0.0), 0u) << "the opening's frame was heard";
    ASSERT_EQ(playback.levels().size(), 2u) << "its meters still show";
    show(1, {pcm24(level), pcm24(level)}, soundMetadata(24, 2));
    EXPECT_EQ(playback.render(out, 0.0), level.size());
    EXPECT_EQ(out[0], 0.5f);
}

// A sound device thread the system refuses to start (out of threads or memory) leaves the playback without
// sound, its meters still reading, and its end waits for no thread.
// Runs the current test again in a child process of its own (the test program, that case alone, with marker set
// in its environment) and checks that it passed there: for a case that needs the process's first playback.
void expectPassesInAChild(const char* marker)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error) << error.message();
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()
        + std::string(".") + testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string filter = "--gtest_filter=" + name;
    const std::string child = std::string(marker) + "=1";
    std::vector<std::string> environment{child};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, marker, std::strlen(marker)) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = self.string();
    std::string filterArgument = filter;
    char* argv[] = {program.data(), filterArgument.data(), nullptr};
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);
    // The child's own watch ends it within about 80 s; past this it is taken as hung.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{output[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "the case's program did not end";
            break;
        }
        char chunk[4096];
        const ssize_t n = ::read(output[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::cout << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case's program ended with status " << status;
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << "the case did not run and pass in its program";
}

constexpr char kRefusedThreadChild[] = "DALV_AUDIO_REFUSED_THREAD_CHILD";

// Once the last playback has gone, nothing posted to the sound device thread runs there (Qt Multimedia's objects
// on it, told of a lost server, were released there while the process's end destroyed them on the main thread)
// until the next playback comes; then it does.
TEST(AudioPlaybackDeviceThread, RunsNothingBetweenPlaybacksAndGoesOnWithTheNext)
{
    withoutSoundServer();
    QThread* thread = DalvQt::SoundDeviceThread::use();
    ASSERT_NE(thread, nullptr);
    auto* probe = new QObject;
    probe->moveToThread(thread);
    ASSERT_TRUE(DalvQt::SoundDeviceThread::release(DalvQt::AudioPlayback::kEndWaitMs));
    SoundClip clip;
    {
        DalvQt::AudioPlayback playback;
        playback.setClip(&clip);
        showOn(playback, 0, {pcm24(sine(-12.0, 1920))}, soundMetadata(24, 1));
    }
    EXPECT_TRUE(DalvQt::AudioPlayback::deviceThreadQuiet());
    std::atomic<bool> ran{false};
    QMetaObject::invokeMethod(probe, [&ran] { ran = true; }, Qt::QueuedConnection);
    // A thread that runs on takes it at once.
    EXPECT_FALSE(waitFor([&] { return ran.load(); }, 500)) << "the device thread ran a call with no playback";
    {
        DalvQt::AudioPlayback next;
        EXPECT_FALSE(DalvQt::AudioPlayback::deviceThreadQuiet());
        EXPECT_TRUE(waitFor([&] { return ran.load(); }, 10000)) << "the device thread did not go on for the next playback";
        std::atomic<bool> gone{false};
        QObject::connect(probe, &QObject::destroyed, probe, [&gone] { gone = true; }, Qt::DirectConnection);
        probe->deleteLater();
        EXPECT_TRUE(waitFor([&] { return gone.load(); }, 10000));
    }
    EXPECT_TRUE(DalvQt::AudioPlayback::deviceThreadQuiet());
}

// The process's first playback has its device thread refused: its meters read, its end waits for nothing; the
// next playback asks again and has one. In a child process of its own: the device thread, once started, serves
// every later playback of the process.
TEST(AudioPlaybackFirstOfItsProcess, ARefusedDeviceThreadLeavesMetersAndAnEndThatWaitsForNothing)
{
    if (!ThreadStartRefusal::available()) {
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    }
    if (!qEnvironmentVariableIsSet(kRefusedThreadChild)) {
        expectPassesInAChild(kRefusedThreadChild);
        return;
    }
    withoutSoundServer();
    SoundClip clip;
    {
        std::optional<ThreadStartRefusal> refusal(std::in_place, 1);
        auto refused = std::make_unique<DalvQt::AudioPlayback>();
        EXPECT_TRUE(refusal->refused());
        refusal.reset();
        refused->setClip(&clip);
        showOn(*refused, 0, {pcm24(sine(-12.0, 1920))}, soundMetadata(24, 1));
        const auto levels = refused->levels();
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_NEAR(levels[0].peakDb, -12.0, 0.5);
        QElapsedTimer ending;
        ending.start();
        refused.reset();
        EXPECT_LT(ending.elapsed(), DalvQt::AudioPlayback::kStalledEndWaitMs);
    }
    const ThreadStartRefusal counting(0);
    {
        DalvQt::AudioPlayback next;
        EXPECT_GE(counting.starts(), 1) << "the next playback did not ask for a device thread again";
    }
    // The thread stays: a third playback starts none.
    const int before = counting.starts();
    { DalvQt::AudioPlayback third; }
    EXPECT_EQ(counting.starts(), before) << "each playback started a device thread of its own";
    EXPECT_EQ(DalvQt::AudioPlayback::devicesLeftBehind(), 0);
}

// A sound server that takes the connection and never answers (a stuck sound system): the device thread hangs
// in its first call, the note says so, the meters read on, and the end waits for no device; the thread left
// behind ends once the server lets go of the connection. Run in a child process of its own (the test
// program again, this case alone): the sound system connects once per process, to the server the first
// playback of the process found.
void hungServerCase()
{
    const QString folder = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/audio-hung-server");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile conf(folder + QStringLiteral("/client.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("autospawn = no\n");
    conf.close();
    const QByteArray socketPath = (folder + QStringLiteral("/native")).toLocal8Bit();
    sockaddr_un address{};
    ASSERT_LT(static_cast<std::size_t>(socketPath.size()), sizeof(address.sun_path));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<std::size_t>(socketPath.size()));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Connections complete into the backlog and are never accepted.
    ASSERT_EQ(::listen(listening, 8), 0);
    qputenv("PULSE_CLIENTCONFIG", (folder + QStringLiteral("/client.conf")).toLocal8Bit());
    qputenv("PULSE_SERVER", "unix:" + socketPath);
    static int argc = 1;
    static char name[] = "audio_playback_hung_server_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);

    SoundClip clip;
    auto playback = std::make_unique<DalvQt::AudioPlayback>();
    QStringList notes;
    QObject::connect(playback.get(), &DalvQt::AudioPlayback::deviceNoteChanged, [&notes](const QString& note) {
        notes << note;
    });
    playback->setClip(&clip);
    const std::vector<std::uint8_t> tone = pcm24(sine(-12.0, 1920));
    std::vector<DalvLib::span<const std::uint8_t>> spans{DalvLib::span<const std::uint8_t>(tone.data(), tone.size())};
    playback->onFrameAudio(0, DalvLib::span<const DalvLib::span<const std::uint8_t>>(spans.data(), spans.size()),
                           soundMetadata(24, 1));
    playback->onFramePresented(0);
    EXPECT_TRUE(waitFor([&] { return !notes.isEmpty(); }, 15000)) << "no note while the device hangs";
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_EQ(notes.back(), QStringLiteral("The sound device stopped answering: the picture plays without sound."));
    const auto levels = playback->levels();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_NEAR(levels[0].peakDb, -12.0, 0.5);

    // An end that hangs ends the test program with the reason.
    std::mutex endMutex;
    std::condition_variable endDone;
    bool ended = false;
    std::thread endWatch([&] {
        std::unique_lock lock(endMutex);
        if (!endDone.wait_for(lock, std::chrono::seconds(30), [&] { return ended; })) {
            std::cerr << "FAIL: the playback's end waited for the hung sound device" << std::endl;
            std::_Exit(1);
        }
    });
    QElapsedTimer ending;
    ending.start();
    playback.reset();
    const qint64 endMs = ending.elapsed();
    {
        std::lock_guard lock(endMutex);
        ended = true;
    }
    endDone.notify_all();
    endWatch.join();
    EXPECT_LE(endMs, DalvQt::AudioPlayback::kEndWaitMs) << "the end waited for the hung device";
    EXPECT_EQ(DalvQt::AudioPlayback::devicesLeftBehind(), 1);
    // The server lets go: the thread left behind returns from the sound system and ends.
    ::close(listening);
    EXPECT_TRUE(waitFor([] { return DalvQt::AudioPlayback::devicesLeftBehind() == 0; }, 30000))
        << "the device thread left behind did not end";
}

constexpr char kHungServerChild[] = "DALV_AUDIO_HUNG_SERVER_CHILD";

TEST(AudioPlaybackHungServer, TheNoteSaysItStoppedAnsweringAndTheEndDoesNotWait)
{
    if (qEnvironmentVariableIsSet(kHungServerChild)) {
        hungServerCase();
        return;
    }
    expectPassesInAChild(kHungServerChild);
}

// A closing sound device runs the thread's pending events and due timers while its sink is destroyed (the sound
// system's own end does so): the device's top-up and a stop that come then find no half-destroyed sink, and the
// device opens again at the new rate afterwards. With a PulseAudio server of the test's own (null sink), in a
// child process of its own (the sound system connects once per process, to the first server found).
void closeUnderPendingEventsCase()
{
    const QString folder = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/audio-close-pending");
    QDir(folder).removeRecursively();
    static int argc = 1;
    static char name[] = "audio_playback_close_pending_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
    TestSoundServer server(folder, QStringLiteral("dalvclose"));
    ASSERT_TRUE(server.ready()) << "the sound server did not start";

    SoundClip clip;
    {
        DalvQt::AudioPlayback playback;
        const std::vector<std::uint8_t> tone = pcm24(sine(-12.0, 1920));
        playback.setClip(&clip);
        showOn(playback, 0, {tone}, soundMetadata(24, 1));
        ASSERT_TRUE(waitFor([&] { return playback.deviceOpen(); }, 20000)) << "the device did not open";
        QThread* thread = DalvQt::SoundDeviceThread::use();
        ASSERT_NE(thread, nullptr);
        auto* anchor = new QObject;
        anchor->moveToThread(thread);
        // On the device thread: a stop is queued and the rate changes, and the thread is held until its top-up
        // is due; the stop and the top-up then each close the open sink, one while the other destroys it.
        DalvLib::StaticMetadata faster = soundMetadata(24, 1);
        faster.audio->audioSampleRate = 96000;
        const std::vector<std::uint8_t> longer = pcm24(sine(-12.0, 3840));
        std::atomic<bool> held{false};
        QMetaObject::invokeMethod(anchor, [&] {
            playback.setClip(&clip);
            withChannels({longer}, [&](auto spans) { playback.onFrameAudio(1, spans, faster); });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            held = true;
        }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&] { return held.load(); }, 10000));
        EXPECT_TRUE(waitFor([&] { return playback.deviceOpen() && playback.sampleRate() == 96000.0; }, 20000))
            << "the device did not open again at the new rate";
        // Seen by the server: one stream of the process, at the new rate (the stream reaches the server a
        // little after the device says it is open).
        QString inputs;
        const auto listed = [&] {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
            if (!pactl.waitForFinished(10000))
                return false;
            inputs = QString::fromUtf8(pactl.readAllStandardOutput());
            return inputs.count(QStringLiteral("Sink Input #")) == 1 && inputs.contains(QStringLiteral("96000Hz"));
        };
        EXPECT_TRUE(waitFor(listed, 20000)) << "the server's streams: " << inputs.toStdString();
        anchor->deleteLater();
        DalvQt::SoundDeviceThread::release(0);
    }
    server.stop();
}

constexpr char kClosePendingChild[] = "DALV_AUDIO_CLOSE_PENDING_CHILD";

TEST(AudioPlaybackDeviceClose, PendingTopUpsAndStopsDuringTheCloseFindNoHalfDestroyedSink)
{
    if (!TestSoundServer::available())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/install-deps.sh installs it)";
    if (qEnvironmentVariableIsSet(kClosePendingChild)) {
        closeUnderPendingEventsCase();
        return;
    }
    expectPassesInAChild(kClosePendingChild);
}

} // namespace

// The render chain tells a run's next frames' sound ahead of their pushes: the stream has it at once, in order,
// each sample once whether the push follows or not; offers made outside a run are not kept for one.
TEST_F(AudioPlaybackTest, ARunsNextFramesOfferedAheadPlayInOrderOnceWithOrWithoutTheirPush)
{
    struct Case {
        const char* name;
        bool offeredInRun;  // else offered before the run began
        bool pushed;        // the frames' pushes follow their offers
        std::size_t frames; // frames heard after the first
    };
    for (const Case c : {Case{"offered, then pushed", true, true, 3}, Case{"offered, not pushed yet", true, false, 3},
             Case{"offered before the run", false, false, 0}}) {
        SCOPED_TRACE(c.name);
        playback.setClip(&clip);
        const auto channels = [](std::uint64_t f) {
            const std::vector<std::int32_t> level(1920, static_cast<std::int32_t>(838860 * (f + 1)));
            return std::vector{pcm24(level), pcm24(level)};
        };
        const auto offer = [&](std::uint64_t f) {
            withChannels(channels(f), [&](auto spans) { playback.onFrameAudioAhead(f, spans, soundMetadata(24, 2)); });
        };
        if (!c.offeredInRun)
            for (std::uint64_t f = 1; f <= 3; ++f)
                offer(f);
        playback.setMode(DalvQt::AudioPlayback::Mode::Continuous);
        show(0, channels(0), soundMetadata(24, 2));
        if (c.offeredInRun)
            for (std::uint64_t f = 1; f <= 3; ++f)
                offer(f);
        if (c.pushed)
            for (std::uint64_t f = 1; f <= 3; ++f)
                hand(f, channels(f), soundMetadata(24, 2));
        const std::vector<float> heard = heardUntilDry(512, true);
        // Runs of one frame's level each (the resampler's in-between samples at the joins aside), rising frame by
        // frame: frame f plays at (f + 1) / 10.
        std::vector<std::pair<long, std::size_t>> runs;
        for (std::size_t i = 0; i < heard.size() / 2; ++i) {
            const long level = std::lround(heard[2 * i] * 10.0f);
            if (std::fabs(heard[2 * i] * 10.0f - static_cast<float>(level)) > 0.02f)
                continue;
            if (runs.empty() || level != runs.back().first)
                runs.emplace_back(level, 0);
            ++runs.back().second;
        }
        ASSERT_EQ(runs.size(), 1 + c.frames);
        for (std::size_t r = 1; r < runs.size(); ++r) {
            EXPECT_EQ(runs[r].first, static_cast<long>(r + 1)) << "frame " << r << " out of order";
            EXPECT_NEAR(static_cast<double>(runs[r].second), 1920.0, 2.0) << "frame " << r << " not heard once, whole";
        }
        playback.setMode(DalvQt::AudioPlayback::Mode::Silent);
        playback.setClip(nullptr);
    }
}

namespace {

// A clip whose first frame read waits until released: a still's render still in flight.
class FirstReadHeld : public DalvLib::Input::ClipSourceDecorator {
public:
    using ClipSourceDecorator::ClipSourceDecorator;

    void readFrame(std::uint64_t frame, DalvLib::span<std::uint8_t> image,
        DalvLib::span<DalvLib::span<std::uint8_t>> audio, DalvLib::DynamicMetadata& metadata) override
    {
        {
            std::unique_lock lock(mMutex);
            if (!mFirstSeen) {
                mFirstSeen = true;
                mChanged.notify_all();
                mChanged.wait(lock, [this] { return mReleased; });
            }
        }
        ClipSourceDecorator::readFrame(frame, image, audio, metadata);
    }
    bool waitForFirstRead()
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return mFirstSeen; });
    }
    void release()
    {
        std::lock_guard lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mFirstSeen = false;
    bool mReleased = false;
};

float sample24(const std::vector<std::uint8_t>& bytes, std::size_t i)
{
    const std::uint32_t u = bytes[3 * i] | (bytes[3 * i + 1] << 8) | (static_cast<std::uint32_t>(bytes[3 * i + 2]) << 16);
    return static_cast<float>(static_cast<std::int32_t>(u << 8) >> 8) / 8388608.0f;
}

} // namespace

// Play pressed while the frame shown is still being rendered (its render lands once the player plays): the
// run's sound is the run's frames' samples from its first frame on, each once, as the clip was written.
TEST_F(AudioPlaybackTest, AStillsRenderLandingAfterPlayNeitherStartsNorFeedsTheRun)
{
    constexpr std::uint32_t kFrames = 8;
    BoundaryTesting::ScratchFolder dir("still-before-run");
    const QString path = dir.file(QStringLiteral("Töne.mxf"));
    const std::vector<DalvLib::Testing::WrittenFrame> written = DalvLib::Testing::writeMxfClip(
        path.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 2, 3, kFrames));
    ASSERT_EQ(written.size(), kFrames);
    const std::shared_ptr<DalvLib::Input::IClipSource> opened = DalvQt::DalvLibUtils::createClipSource(path);
    ASSERT_TRUE(opened);
    const auto source = std::make_shared<FirstReadHeld>(opened);
    const SoundClip info(25.0, source->getStaticMetadata());

    BoundaryTesting::FakeRenderWrapper wrapper;
    wrapper.anyThread = true;
    const auto sink = std::make_shared<DalvQt::ViewerSink>(&wrapper);
    DalvQt::SdkAdapter adapter;
    adapter.setClipSource(source);
    DalvQt::RenderChainHandler handler(&adapter, &wrapper, sink);
    handler.onSelectedGpuDeviceChanged(GpuDevice::cpu());

    std::atomic<bool> playing{false};
    playback.setModeProbe([&] { return playing.load() ? DalvQt::AudioPlayback::Mode::Continuous : DalvQt::AudioPlayback::Mode::Jog; });
    playback.setClip(&info);
    // A device that tops up after each present once the run's sound has started, on a clock of its own (the
    // start and the samples written since); on the output thread, as the application wires the rest.
    std::vector<float> heard;
    std::vector<float> block(2 * 512);
    bool started = false;
    int presents = 0;
    const auto topUp = [&] {
        const std::size_t n = playback.render(block, 0.0, shownAt + static_cast<double>(heard.size() / 2) / 48000.0);
        heard.insert(heard.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * n));
        return n;
    };
    QObject::connect(sink.get(), &DalvQt::ViewerSink::aboutToDrawFrame, sink.get(),
        [&](std::uint64_t frame, const DalvLib::StaticMetadata&) { playback.onAboutToDraw(frame); }, Qt::DirectConnection);
    QObject::connect(sink.get(), &DalvQt::ViewerSink::frameDisplayed, sink.get(),
        [&](std::uint64_t frame, const DalvLib::StaticMetadata&) {
            const double t = DalvQt::AudioPlayback::now();
            playback.onFramePresented(frame);
            ++presents;
            if (!started && playback.playing()) {
                started = true;
                shownAt = t;
            }
            if (started)
                topUp();
        },
        Qt::DirectConnection);
    sink->setAudioListener(&playback);

    // The frame shown, asked for while stopped; Play is pressed while it is read.
    handler.render(0, 1, 1);
    ASSERT_TRUE(source->waitForFirstRead());
    playing = true;
    handler.render(0, kFrames, 1);
    playback.setMode(DalvQt::AudioPlayback::Mode::Continuous);
    source->release();
    adapter.waitForRendering();
    sink->setAudioListener(nullptr);
    ASSERT_EQ(presents, static_cast<int>(kFrames + 1)) << "the still and every frame of the run shown";
    while (topUp() > 0) {
    }

    // The clip's samples, 24-bit, left and right from its two channels. What is heard may start with a moment
    // of silence (the device's clock was read before the present; a loaded machine may stretch that moment).
    std::vector<float> expected;
    for (const auto& frame : written) {
        ASSERT_EQ(frame.sound.size(), 2u);
        for (std::size_t i = 0; i < frame.sound[0].size() / 3; ++i) {
            expected.push_back(sample24(frame.sound[0], i));
            expected.push_back(sample24(frame.sound[1], i));
        }
    }
    const auto firstSound = [](const std::vector<float>& s) {
        std::size_t i = 0;
        while (i + 1 < s.size() && s[i] == 0.0f && s[i + 1] == 0.0f)
            i += 2;
        return i;
    };
    const std::size_t from = firstSound(heard);
    const std::size_t expectedFrom = firstSound(expected);
    EXPECT_LE(from - std::min(from, expectedFrom), 2u * 960) << "more than 20 ms of silence ahead";
    ASSERT_EQ((heard.size() - from) / 2, (expected.size() - expectedFrom) / 2)
        << "the run's sound is not its frames' samples once each";
    std::size_t differing = 0;
    std::size_t firstDiffering = 0;
    for (std::size_t i = 0; from + i < heard.size(); ++i)
        if (heard[from + i] != expected[expectedFrom + i] && differing++ == 0)
            firstDiffering = i / 2;
    EXPECT_EQ(differing, 0u) << "the sound heard differs from the clip's from sample " << firstDiffering;
    playback.setMode(DalvQt::AudioPlayback::Mode::Silent);
    playback.setClip(nullptr);
}
