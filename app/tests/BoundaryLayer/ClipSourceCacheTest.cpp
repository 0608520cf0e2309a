/*
 * Runs the clip source cache against counted, blockable test clips and against small MXF files
 * written on the spot, checking when a path is opened, when a kept source is handed out again and
 * when it is let go. A request returns a future, and the registration that findClipSource looks up
 * may still be queued when that future finishes, so many tests go through settle, which waits for
 * both. Counters, gate and stall live in one TestClips singleton that outlasts a single test, so
 * the fixture resets the counters before each test and opens both barriers after it.
 */
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryTestSupport.h"
#include "DalvLib/Input/MxfSource.h"
#include "../GlobalPoolSupport.h"
#include "Input/MxfClipSupport.h"
#include "Utils/DalvQtErrorValue.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using BoundaryTesting::MessageLog;
using BoundaryTesting::ScratchFolder;
using BoundaryTesting::TestClips;
using DalvQt::ClipSourceCache;
using DalvQt::ExtendedClipSource;

class ClipSourceCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events can only be processed once an application object exists, and settle depends on
        // that.
        BoundaryTesting::ensureCoreApplication();
        BoundaryTesting::registerTestClipFactory();
        // The tests compare the number of openings exactly, so counts left by an earlier test in
        // the same process would break them.
        TestClips::instance().resetCounters();
    }
    void TearDown() override
    {
        // Runs even when a failed ASSERT left the test before its own openGate, so no opening is
        // still blocked when the cache is destroyed after TearDown.
        TestClips::instance().openGate();
        TestClips::instance().openStall();
    }

    // Waits for the future and for its queued registration.
    std::shared_ptr<ExtendedClipSource> settle(QFuture<std::shared_ptr<ExtendedClipSource>> future,
                                               const QString& path)
    {
        // Waiting with events running comes first, as result() on an unfinished future would block
        // this thread and hold up anything queued for it. EXPECT is used here because the ASSERT
        // forms cannot stand in a function that returns a value.
        EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return future.isFinished(); }));
        auto source = future.result();
        EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return cache.findClipSource(path) != nullptr; }));
        return source;
    }

    // Declared before the cache, so it is destroyed after it, and the folder object outlives the
    // sources kept from it.
    ScratchFolder dir{"clipsourcecache"};
    ClipSourceCache cache;
};

// The closed gate keeps the first opening in progress, so the second request is certain to arrive
// during it. The two ask with different recovery flags and must still end up with the same source
// and a count of one.
TEST_F(ClipSourceCacheTest, TwoAskersDuringAnOpenShareOneOpen)
{
    const QString path = dir.file("testclip-a.mxf");
    TestClips::instance().closeGate();
    auto first = cache.getClipSource(path, true);
    auto second = cache.getClipSource(path, false);
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([] { return TestClips::instance().opens.load() == 1; }));
    // The opening is counted before it passes the gate, so at this point it has begun but has
    // neither registered a source nor finished the future.
    EXPECT_EQ(cache.findClipSource(path), nullptr);
    EXPECT_FALSE(first.isFinished());
    TestClips::instance().openGate();
    const auto a = settle(first, path);
    second.waitForFinished();
    ASSERT_TRUE(a);
    EXPECT_EQ(second.result(), a);
    EXPECT_EQ(TestClips::instance().opens.load(), 1);
}

TEST_F(ClipSourceCacheTest, AskersOnManyThreadsShareOneOpen)
{
    const QString path = dir.file("testclip-threads.mxf");
    TestClips::instance().closeGate();
    // Sized once and never grown, so the element addresses given to the threads stay valid and
    // each thread writes a slot of its own.
    std::vector<QFuture<std::shared_ptr<ExtendedClipSource>>> futures(8);
    std::vector<std::thread> askers;
    for (auto& f : futures)
        askers.emplace_back([&, slot = &f] { *slot = cache.getClipSource(path, true); });
    // Joining before the gate opens proves that all eight requests were made while the one opening
    // was held. It also needs getClipSource to return without waiting for the opening, otherwise
    // the join would never end.
    for (auto& t : askers)
        t.join();
    TestClips::instance().openGate();
    const auto source = settle(futures[0], path);
    for (auto& f : futures) {
        f.waitForFinished();
        EXPECT_EQ(f.result(), source);
    }
    EXPECT_EQ(TestClips::instance().opens.load(), 1);
}

TEST_F(ClipSourceCacheTest, AnOpenedPathGivesTheSameSourceAndRemovingItOpensAnew)
{
    const QString path = dir.file("testclip-b.mxf");
    // The signal is queued after the source was registered.
    std::vector<std::shared_ptr<ExtendedClipSource>> ready;
    // With no context object given, the lambda runs directly in the thread that emits the signal,
    // so ready is filled at the moment of emission.
    QObject::connect(
        &cache, &ClipSourceCache::clipSourceReady, [&](const QString& p, const std::shared_ptr<ExtendedClipSource>& s) {
            EXPECT_EQ(p, path);
            ready.push_back(s);
        });
    const auto first = settle(cache.getClipSource(path, true), path);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->hasNoSource());
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !ready.empty(); }));
    // Comparing the whole vector also catches a second signal for the same opening, not just a
    // wrong source.
    EXPECT_EQ(ready, std::vector<std::shared_ptr<ExtendedClipSource>>{first});
    EXPECT_EQ(cache.cachedPaths(), QList<QString>{path});

    // A kept source needs no event processing: the future is merely waited for, and the count of
    // openings stays at one.
    auto again = cache.getClipSource(path, true);
    again.waitForFinished();
    EXPECT_EQ(again.result(), first);
    EXPECT_EQ(TestClips::instance().opens.load(), 1);

    // The test still holds first here, so removal hides even a source in use, unlike a release.
    // That hold also keeps the old address taken, which makes the pointer comparison below
    // reliable.
    cache.removeClipSource(path);
    EXPECT_EQ(cache.findClipSource(path), nullptr);
    const auto reopened = settle(cache.getClipSource(path, true), path);
    EXPECT_NE(reopened, first);
    EXPECT_EQ(TestClips::instance().opens.load(), 2);
}

// What an asker's release leaves kept, by what else held the source then.
enum class OtherHold { None, LetGoLater, AskedAgainThenLetGo };

// One way of holding a source besides the asker. A plain second hold only delays the end, while
// asking the cache again makes the cache an owner once more.
struct ReleaseCase {
    const char* name;
    OtherHold other;
    bool keptAtEnd; // the cache still has the source once every other hold is gone
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ClipSourceCacheReleaseTest : public ClipSourceCacheTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ClipSourceCacheReleaseTest, AReleasedSourceLivesOnlyAsLongAsItsOtherHolds)
{
    const ReleaseCase c = GetParam();
    const QString path = dir.file("testclip-release.mxf");
    auto asker = settle(cache.getClipSource(path, true), path);
    ASSERT_TRUE(asker);
    // Observes the source without being a hold itself, so it expires exactly when the last owner
    // lets go.
    const std::weak_ptr<ExtendedClipSource> watch = asker;
    std::shared_ptr<ExtendedClipSource> other = c.other == OtherHold::None ? nullptr : asker;
    // The asker's own pointer has to go before the release, otherwise it would count as another
    // hold and the NoOther case could not be told apart.
    asker.reset();
    cache.releaseClipSource(path, watch);
    // After the release the path is no longer listed as cached, yet a lookup still finds the
    // source for as long as someone else owns it.
    if (other) {
        EXPECT_EQ(cache.findClipSource(path), other) << "found while another holds it";
        EXPECT_TRUE(cache.cachedPaths().isEmpty());
    }
    // This request must return the living source without a new opening, and it turns the release
    // back into keeping, which is why keptAtEnd is true for this case only.
    if (c.other == OtherHold::AskedAgainThenLetGo) {
        auto again = cache.getClipSource(path, true);
        again.waitForFinished();
        EXPECT_EQ(again.result(), other);
    }
    other.reset();
    // If the source were gone, both sides of the first comparison would be null and equal, so the
    // check on expired is what proves that it was kept.
    if (c.keptAtEnd) {
        EXPECT_EQ(cache.findClipSource(path), watch.lock());
        EXPECT_FALSE(watch.expired());
        EXPECT_EQ(TestClips::instance().opens.load(), 1);
    } else {
        // The last hold goes on the volume's lane.
        EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return watch.expired(); }));
        EXPECT_EQ(cache.findClipSource(path), nullptr);
        const auto reopened = settle(cache.getClipSource(path, true), path);
        EXPECT_TRUE(reopened);
        EXPECT_EQ(TestClips::instance().opens.load(), 2);
    }
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Holds, ClipSourceCacheReleaseTest,
    ::testing::Values(ReleaseCase{"NoOther", OtherHold::None, false},
                      ReleaseCase{"OtherLetGoLater", OtherHold::LetGoLater, false},
                      ReleaseCase{"AskedAgainThenLetGo", OtherHold::AskedAgainThenLetGo, true}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

// A refusal is a kept result as well: the future gives a non-null object without a source inside.
// Nothing is there to recover, so updateRecovery answers false for either argument.
TEST_F(ClipSourceCacheTest, AnUnopenablePathStaysRegisteredWithoutASource)
{
    const QString path = dir.file("x.xyz");
    const auto source = settle(cache.getClipSource(path, true), path);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->hasNoSource());
    EXPECT_FALSE(source->needsRecovery());
    EXPECT_FALSE(source->recoverySucceeded());
    EXPECT_FALSE(source->updateRecovery(false));
    EXPECT_FALSE(source->updateRecovery(true));

    // Started only after the first request, so the log covers the second one alone. Opening an
    // unsupported file writes a debug line, hence an empty log means that no new attempt was made.
    MessageLog log;
    auto again = cache.getClipSource(path, true);
    again.waitForFinished();
    EXPECT_EQ(again.result(), source);
    EXPECT_TRUE(log.debugs().isEmpty()) << "opened again";
}

// The exception must not come out of the future, where result() would throw it again in the asker.
// It ends as the same kind of sourceless object that an unsupported file gives.
TEST_F(ClipSourceCacheTest, AnOpenThatThrowsCountsAsUnopenable)
{
    const QString path = dir.file("throwing-testclip.mxf");
    auto future = cache.getClipSource(path, true);
    future.waitForFinished();
    ASSERT_TRUE(future.result());
    EXPECT_TRUE(future.result()->hasNoSource());
}

// How a file at a clip's path is replaced by another.
struct Replacement {
    const char* name;
    void (*replace)(const QString& path, const QByteArray& bytes);
};

// A failed ASSERT leaves only this helper, so the caller runs on although the test is marked as
// failed. The file is closed, and its buffer written out, when the QFile goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

const Replacement kReplacements[] = {
    {"InPlace", [](const QString& path, const QByteArray& bytes) { writeFile(path, bytes); }},
    {"RenamedOver",
        [](const QString& path, const QByteArray& bytes) {
            writeFile(path + QStringLiteral(".part"), bytes);
            // The standard rename replaces an existing target, whereas QFile::rename refuses to.
            // The path therefore never goes missing, but afterwards names a different file.
            std::filesystem::rename((path + QStringLiteral(".part")).toStdString(), path.toStdString());
        }},
    {"DeletedAndMadeAgain",
        [](const QString& path, const QByteArray& bytes) {
            ASSERT_TRUE(QFile::remove(path));
            writeFile(path, bytes);
        }},
};

class ClipSourceCacheReplacedTest : public ClipSourceCacheTest, public ::testing::WithParamInterface<Replacement> { };

// A kept source, or a kept refusal, answers only while its file is the one it was opened from.
TEST_P(ClipSourceCacheReplacedTest, AReplacedFileIsOpenedAgainAndAnUnchangedOneIsNot)
{
    const QString path = dir.file("testclip-replaced.mxf");
    // The two contents are 15 and 24 bytes long, so the files differ in size even when both are
    // written within one tick of the file time.
    writeFile(path, "first recording");
    const auto first = settle(cache.getClipSource(path, true), path);
    ASSERT_TRUE(first);
    auto again = cache.getClipSource(path, true);
    again.waitForFinished();
    EXPECT_EQ(again.result(), first);
    EXPECT_EQ(TestClips::instance().opens.load(), 1);

    GetParam().replace(path, "second recording, longer");
    auto replaced = cache.getClipSource(path, true);
    replaced.waitForFinished();
    ASSERT_TRUE(replaced.result());
    EXPECT_NE(replaced.result(), first);
    // The test processes no events between the finished future and this lookup, so the new source
    // has to be found at once and the old one must not answer for the path.
    EXPECT_EQ(cache.findClipSource(path), replaced.result());
    EXPECT_EQ(TestClips::instance().opens.load(), 2);

    // A refusal held for a path is dropped too once a file comes.
    const QString refused = dir.file("notes.xyz");
    // No file exists yet at this first request, and the refusal is registered all the same. Once
    // the file is written only a different object is demanded, not one that has a source.
    const auto none = settle(cache.getClipSource(refused, true), refused);
    ASSERT_TRUE(none && none->hasNoSource());
    writeFile(refused, "now there");
    auto reread = cache.getClipSource(refused, true);
    reread.waitForFinished();
    ASSERT_TRUE(reread.result());
    EXPECT_NE(reread.result(), none);
}

INSTANTIATE_TEST_SUITE_P(Ways, ClipSourceCacheReplacedTest, ::testing::ValuesIn(kReplacements),
    [](const ::testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

// Openings run on a pool of their own: with Qt's global pool busy (its painting, other work) and one
// opening stuck on a file that does not answer, the next path still opens.
TEST_F(ClipSourceCacheTest, AnOpeningNeedsNeitherQtsGlobalPoolNorAStuckOpeningToEnd)
{
    // Occupies every thread of the global pool until the end of the test, so an opening scheduled
    // there could not start.
    const GlobalPoolTesting::Held busy(QThreadPool::globalInstance()->maxThreadCount());
    ASSERT_TRUE(busy.held());
    TestClips::instance().closeStall();
    auto stuck = cache.getClipSource(dir.file("testclip-stalledopen.mxf"), true);
    // The second request proves something only once the first opening is really inside the stall,
    // so the test waits for that count.
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([] { return TestClips::instance().stalled.load() == 1; }));
    const QString next = dir.file("testclip-next.mxf");
    auto opened = cache.getClipSource(next, true);
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return opened.isFinished(); }));
    EXPECT_FALSE(stuck.isFinished());
    // Must come before the wait below, which would otherwise never return.
    TestClips::instance().openStall();
    stuck.waitForFinished();
}

TEST(ExtendedClipSource, EveryOperationOfASourcelessClipThrowsInvalidState)
{
    ExtendedClipSource source(nullptr);
    // The list is kept by hand: an operation added to ExtendedClipSource is covered only if it
    // gets an entry here.
    const std::vector<std::function<void()>> operations = {
        [&] { source.getStaticMetadata(); },
        [&] { source.getDynamicMetadata(0); },
        [&] { source.getAllDynamicMetadata(DalvLib::Input::CancellationToken{}); },
        [&] { source.getMetadataFrameCount(); },
        [&] { source.hasStaticMetadata(); },
        [&] {
            DalvLib::DynamicMetadata m;
            source.readFrame(0, {}, {}, m);
        },
        [&] { source.getPath(); },
        [&] { source.getAudioChannelCount(); },
        [&] { source.readAudio(0, {}); },
        [&] { source.readAudioChannel(0, 0, {}); },
        [&] { source.getAudioDataSize(0, 0); },
        [&] { source.getAudioType(); },
        [&] { source.readImage(0, {}); },
        [&] { source.getImageSize(0); },
        [&] { source.getFrameCount(); },
        [&] { source.getCodecFamily(); },
    };
    // ADD_FAILURE lets the loop go on, so one run reports each operation that fails to throw, by
    // its index.
    for (std::size_t i = 0; i < operations.size(); ++i) {
        try {
            operations[i]();
            ADD_FAILURE() << "operation " << i << " accepted";
        } catch (const DalvQt::DalvQtErrorValue& e) {
            EXPECT_EQ(e.code(), DalvQt::ErrorCode::INVALID_STATE) << i;
        }
    }
    // The accessor itself is no such operation: it answers null instead of throwing, so callers
    // can test for it.
    EXPECT_EQ(source.clipSource(), nullptr);
}

// A recording cut before its footer (as mxfsynth --cut writes it), opened with and without recovery.
class CutClipTest : public ClipSourceCacheTest {
protected:
    QString cutClip(const QString& name)
    {
        DalvTools::SynthOptions o = DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 0, 3, 6);
        // Leaves out the step that completes the file, which is what makes the clip need recovery.
        // The clip is asked for with six frames.
        o.finalise = false;
        const QString path = dir.file(name);
        DalvLib::Testing::writeMxfClip(path.toStdString(), o);
        return path;
    }
    const DalvLib::MxfInitializer library;
};

TEST_F(CutClipTest, OpenedWithRecoveryItIsRecovered)
{
    // The space and the umlaut take the name through the conversions between QString and
    // std::string, and the log line below must show the path unchanged.
    const QString path = cutClip(QStringLiteral("Schnitt ö.mxf"));
    MessageLog log;
    const auto source = settle(cache.getClipSource(path, true), path);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->recoverySucceeded());
    EXPECT_FALSE(source->needsRecovery());
    EXPECT_TRUE(log.debugs().contains(QStringLiteral("Clip recovery successfull: ") + path)) << log.debugs().join('\n').toStdString();
    EXPECT_GT(source->getFrameCount(), 0u);
    // With the recovery done there is nothing left to update, so even a report of success is
    // answered with false.
    EXPECT_FALSE(source->updateRecovery(true));
}

TEST_F(CutClipTest, OpenedWithoutRecoveryItStillNeedsIt)
{
    const QString path = cutClip(QStringLiteral("cut.mxf"));
    const auto source = settle(cache.getClipSource(path, false), path);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->needsRecovery());
    EXPECT_FALSE(source->recoverySucceeded());
    // Here the recovery is still outstanding, and the answer is true, in contrast to the recovered
    // and the sourceless clip.
    EXPECT_TRUE(source->updateRecovery(false));
    // Makes sure that the real MXF reader opened the file and not the test clip factory registered
    // in SetUp.
    EXPECT_NE(dynamic_cast<DalvLib::Input::MxfSource*>(source->clipSource().get()), nullptr);
}

} // namespace
