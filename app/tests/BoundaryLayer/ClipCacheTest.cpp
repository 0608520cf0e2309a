/*
 * Checks what the clip caches remember and how often they go back to the clip. The tests ask the
 * real ClipCache about paths that the test factory serves, then compare the open and read counters
 * with the number of questions asked. Failures must be remembered or translated, threads must
 * agree on one source per path, and a replaced file must be learnt anew. The fake cache is tested
 * apart, against JSON files and its built-in sample. Counters are process-wide, so the fixture
 * resets them before each test.
 */
#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/FakeClipCache.h"
#include "BoundaryTestSupport.h"
#include "DalvLib/Output/JsonMetadataWriter.h"
#include "SampleMetadata.h"
#include "Utils/DalvQtErrorValue.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using BoundaryTesting::MessageLog;
using BoundaryTesting::ScratchFolder;
using BoundaryTesting::TestClips;
using DalvQt::ClipCache;
using DalvQt::ClipSourceCache;
using DalvQt::FakeClipCache;

class ClipCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoundaryTesting::ensureCoreApplication();
        BoundaryTesting::registerTestClipFactory();
        TestClips::instance().resetCounters();
    }

    // The order matters: the cache holds a pointer to the sources, and members are destroyed in
    // reverse, so the cache goes first and the folder last.
    ScratchFolder dir{"clipcache"};
    ClipSourceCache sources;
    ClipCache cache{&sources};
};

// No file is written at the path: the test factory goes by the name alone. The second question for
// frame 1 has to be answered from the cache, which leaves the read count at one.
TEST_F(ClipCacheTest, TheClipOpensOnceAndAFramesMetadataIsReadOnce)
{
    const QString path = dir.file("testclip.mxf");
    const DalvLib::StaticMetadata expected = DalvLib::Testing::sampleStaticMetadata();
    EXPECT_EQ(cache.getStaticMetadata(path).clipInfo.clipDuration, expected.clipInfo.clipDuration);
    EXPECT_TRUE(cache.getClipSource(path));
    EXPECT_EQ(TestClips::instance().opens.load(), 1);

    EXPECT_EQ(cache.getDynamicMetadata(path, 1).frameNo, 1u);
    EXPECT_EQ(cache.getDynamicMetadata(path, 1).frameNo, 1u);
    EXPECT_EQ(TestClips::instance().metadataReads.load(), 1);
    EXPECT_EQ(TestClips::instance().opens.load(), 1);
}

// Teardown may destroy the clip source cache object while a recovery job still asks the clip cache: the
// questions go on (a kept source is found, a new path is opened), on a thread of their own.
TEST_F(ClipCacheTest, QuestionsAfterTheClipSourceCacheObjectWentStillAnswer)
{
    const QString kept = dir.file("testclip_kept.mxf");
    const QString later = dir.file("testclip_later.mxf");
    // A source cache apart from the fixture's, so that it can be destroyed in the middle of the
    // test.
    auto owned = std::make_unique<ClipSourceCache>();
    ClipCache survivor(owned.get());
    ASSERT_TRUE(survivor.getClipSource(kept));
    owned.reset();

    bool keptFound = false;
    bool laterOpened = false;
    std::uint64_t frame = 0;
    std::thread worker([&] {
        keptFound = survivor.getClipSource(kept) != nullptr;
        laterOpened = survivor.getClipSource(later) != nullptr;
        frame = survivor.getDynamicMetadata(later, 1).frameNo;
    });
    // The join orders the worker's writes before the checks below, so the results can be plain
    // variables.
    worker.join();
    EXPECT_TRUE(keptFound);
    EXPECT_TRUE(laterOpened);
    EXPECT_EQ(frame, 1u);
}

TEST_F(ClipCacheTest, AStoredRecordIsReturnedWithoutARead)
{
    const QString path = dir.file("testclip.mxf");
    DalvLib::DynamicMetadata record;
    // The number 77 differs from the index 2 that the record is stored under, so a record read
    // from the clip, numbered 2, could not pass for it.
    record.frameNo = 77;
    record.pitch = 1234;
    cache.setDynamicMetadata(path, 2, record);
    EXPECT_EQ(cache.getDynamicMetadata(path, 2), record);
    EXPECT_EQ(TestClips::instance().metadataReads.load(), 0);
}

TEST_F(ClipCacheTest, AnUnopenablePathGivesNoSourceAndDefaultsOnce)
{
    // The name lacks "testclip", so the test factory declines it.
    const QString path = dir.file("x.xyz");
    MessageLog log;
    EXPECT_FALSE(cache.getClipSource(path));
    EXPECT_EQ(cache.getStaticMetadata(path).clipInfo.clipDuration, DalvLib::StaticMetadata{}.clipInfo.clipDuration);
    EXPECT_EQ(log.debugs().size(), 1) << "the open is tried once";
    // The second round shows that the error comes on every call, while the check after the loop
    // shows that no further open was logged.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            cache.getDynamicMetadata(path, 0);
            ADD_FAILURE() << "frame metadata of an unopened clip";
        } catch (const DalvQt::DalvQtErrorValue& e) {
            EXPECT_EQ(e.code(), DalvQt::ErrorCode::INVALID_STATE);
            EXPECT_NE(std::string(e.message()).find(path.toStdString()), std::string::npos) << e.message();
        }
    }
    EXPECT_THROW(cache.setDynamicMetadata(path, 0, {}), DalvQt::DalvQtErrorValue);
    EXPECT_EQ(log.debugs().size(), 1);
}

TEST_F(ClipCacheTest, UnreadableStaticMetadataDropsTheSource)
{
    const QString path = dir.file("broken-testclip.mxf");
    MessageLog log;
    EXPECT_FALSE(cache.getClipSource(path));
    // Stops the test here if the count is wrong, because the next check indexes the second
    // message.
    ASSERT_EQ(log.debugs().size(), 2);
    EXPECT_TRUE(log.debugs()[1].contains(QStringLiteral(">>> Error Handling: Reset clip source. >>>")))
        << log.debugs()[1].toStdString();
    // The open itself succeeded; it is the static metadata that throws, after which the source
    // must not be handed out.
    EXPECT_EQ(TestClips::instance().opens.load(), 1);
}

TEST_F(ClipCacheTest, AFailingFrameReadIsTranslatedAndNothingIsStored)
{
    const QString path = dir.file("testclip.mxf");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            cache.getDynamicMetadata(path, 99);
            ADD_FAILURE() << "frame 99 of 3 read";
        } catch (const DalvQt::DalvQtErrorValue& e) {
            EXPECT_EQ(e.code(), DalvQt::ErrorCode::INVALID_ARGUMENT) << e.message();
        }
    }
    // Each attempt reached the source, as the read is counted before it fails; a remembered
    // failure would have left the count at one.
    EXPECT_EQ(TestClips::instance().metadataReads.load(), 2);
}

// The GUI thread serves the queued registrations while four workers ask about many paths at once.
TEST_F(ClipCacheTest, TheGuiThreadAndFourWorkersOnManyPaths)
{
    std::vector<QString> paths;
    for (int i = 0; i < 24; ++i)
        paths.push_back(dir.file(QStringLiteral("testclip-%1.mxf").arg(i)));
    paths.push_back(dir.file("x.xyz"));
    std::atomic<int> done{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    // Each worker starts five paths further on: with 25 paths, workers 0 to 3
                    // begin at 0, 5, 10 and 15. They meet on the same paths at different times.
                    const QString& path = paths[(i + w * 5) % paths.size()];
                    const DalvLib::StaticMetadata sm = cache.getStaticMetadata(path);
                    const auto source = cache.getClipSource(path);
                    if (!source)
                        continue;
                    const std::uint64_t frame = (i + round + w) % 3;
                    if (cache.getDynamicMetadata(path, frame).frameNo != frame)
                        ++failures;
                    // Carries the same frame number as the clip's own record, so the check above
                    // holds for the other workers whether they get the stored record or the read
                    // one.
                    DalvLib::DynamicMetadata record;
                    record.frameNo = frame;
                    cache.setDynamicMetadata(path, frame, record);
                    // The source cache may not know the source yet, since registration waits for
                    // the GUI thread's event loop. Finding none is therefore accepted, finding a
                    // different one is not.
                    if (sources.findClipSource(path) && sources.findClipSource(path) != source)
                        ++failures;
                }
            }
            ++done;
        });
    }
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        // Asking from the condition puts the GUI thread in competition with the workers while it
        // also serves their queued calls.
        for (int i = 0; i < 3; ++i)
            (void)cache.getStaticMetadata(paths[static_cast<std::size_t>(i)]);
        return done.load() == 4;
    }));
    // Needed even when the wait above timed out: destroying a thread that was not joined ends the
    // program.
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // One open for each of the 24 clips, however many threads asked first; the unopenable path
    // never reaches the test factory's create.
    EXPECT_EQ(TestClips::instance().opens.load(), 24);
    // The workers ask 4 * 3 * 24 = 288 times, so this is only an upper bound: threads that miss
    // the same frame together may each read it.
    EXPECT_LE(TestClips::instance().metadataReads.load(), 24 * 3 * 4);
}

class FakeClipCacheTest : public ::testing::Test {
protected:
    ScratchFolder dir{"fakeclipcache"};
};

TEST_F(FakeClipCacheTest, AnyOtherPathGetsTheBuiltSample)
{
    FakeClipCache cache;
    MessageLog log;
    const DalvLib::StaticMetadata sample = cache.getStaticMetadata(QStringLiteral("/no/such/clip.mxf"));
    EXPECT_TRUE(log.debugs().isEmpty()) << log.debugs().join('\n').toStdString();
    EXPECT_EQ(sample.ulvoJsonHeader.mxfFileName, "nimbo-brisk.mxf");
    EXPECT_EQ(sample.clipInfo.clipDuration, 4u);
    EXPECT_FALSE(cache.getClipSource(QStringLiteral("/no/such/clip.mxf")));
    EXPECT_EQ(cache.getDynamicMetadata(QStringLiteral("a"), 5), DalvLib::DynamicMetadata{});
}

TEST_F(FakeClipCacheTest, AJsonPathIsReadItselfAndABadOneGivesDefaultsOnce)
{
    // The blank and the umlaut also put the conversion of the path to the test.
    const QString own = dir.file(QStringLiteral("eigene ü.json"));
    DalvLib::StaticMetadata metadata = DalvLib::Testing::sampleStaticMetadata();
    metadata.ulvoJsonHeader.mxfFileName = "own.mxf";
    metadata.descriptiveMetadataSets.failedJsonStrings.clear();
    DalvLib::Output::JsonMetadataWriter().writeFile(own.toStdString(), metadata, DalvLib::Testing::sampleFrames(2));

    const QString bad = dir.file(QStringLiteral("bad.json"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    // Closing writes out the buffered bytes, so the cache finds the whole content.
    file.close();

    FakeClipCache cache(dir.path());
    MessageLog log;
    EXPECT_EQ(cache.getStaticMetadata(own).ulvoJsonHeader.mxfFileName, "own.mxf");
    EXPECT_TRUE(log.debugs().isEmpty()) << log.debugs().join('\n').toStdString();
    // Five questions on three different paths: the repeats of the bad and the missing file must
    // add no message, which leaves three.
    for (const QString& path : {bad, bad, dir.file("missing.json"), dir.file("missing.json"), dir.file("clip.mxf")})
        EXPECT_EQ(cache.getStaticMetadata(path).ulvoJsonHeader.mxfFileName, "");
    ASSERT_EQ(log.debugs().size(), 3);
    for (const QString& line : log.debugs())
        EXPECT_TRUE(line.startsWith(QStringLiteral("FakeClipCache::getStaticMetadata: "))) << line.toStdString();
}

} // namespace

namespace {

// A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What was learnt of a clip stays while its file is the same, even once its source was let go; a clip
// whose file was replaced is learnt anew from the new file.
TEST_F(ClipCacheTest, WhatWasLearntFollowsTheFileAtThePath)
{
    const QString path = dir.file("testclip-card.mxf");
    writeFile(path, "first take");
    ASSERT_TRUE(cache.currentClipSource(path));
    // The marker 77 differs from the 1 that the clip itself gives for this frame, so the later
    // checks can tell a kept record from a fresh read.
    DalvLib::DynamicMetadata stored;
    stored.frameNo = 77;
    cache.setDynamicMetadata(path, 1, stored);

    sources.removeClipSource(path);
    EXPECT_EQ(cache.getDynamicMetadata(path, 1).frameNo, 77u);
    EXPECT_EQ(cache.getStaticMetadata(path).clipInfo.clipDuration,
        DalvLib::Testing::sampleStaticMetadata().clipInfo.clipDuration);
    EXPECT_EQ(TestClips::instance().opens.load(), 1) << "what was learnt needs no open";
    // The source was let go, so asking for the current one opens the clip again, unlike the
    // metadata questions above.
    ASSERT_TRUE(cache.currentClipSource(path));
    EXPECT_EQ(TestClips::instance().opens.load(), 2);
    EXPECT_EQ(cache.getDynamicMetadata(path, 1).frameNo, 77u) << "the same file keeps what was learnt";

    // The new content is 19 bytes against 10, so the file changes in size as well as in time.
    writeFile(path, "second take, reshot");
    const auto replaced = cache.currentClipSource(path);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(TestClips::instance().opens.load(), 3);
    EXPECT_EQ(cache.getClipSource(path), replaced);
    // A 77 here would mean that the record stored for the first take had outlived its file.
    EXPECT_EQ(cache.getDynamicMetadata(path, 1).frameNo, 1u) << "read from the new file";
}

} // namespace
