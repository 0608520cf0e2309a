/*
 * Checks the sentences that tell a user why a clip cannot be shown, and the names those sentences
 * give to frame sequences. Two tables feed library errors and preparation failures through
 * ClipRefusal and compare whole sentences, so wording counts as well as the choice of reason. The
 * sequence tests put their own folder lister in place, which is state shared by the process, and
 * clear it again at the end. They check that naming a sequence lists no folder, and that learning
 * its name does so on another thread without needing Qt's global pool.
 */
#include "Core/Clip/ClipRefusal.h"
#include "GlobalPoolSupport.h"
#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

// One row of the error table: what the library reported, and the part of the sentence expected
// after the file's name.
struct RefusalCase {
    const char* name;
    // Without a code the message is not used either: text() is then given no failure at all.
    std::optional<DalvLib::ResultCode> code; // empty: no error known
    const char* message;
    const char* sentence;
};

class ClipRefusalTest : public ::testing::TestWithParam<RefusalCase> { };

// One sentence that names the file and says why, from what the clip library said.
TEST_P(ClipRefusalTest, NamesTheFileAndTheReason)
{
    const RefusalCase& c = GetParam();
    std::optional<DalvLib::Result> failure;
    // The source file and line given here must not turn up in the sentence; the comparison of the
    // whole text would catch them.
    if (c.code)
        failure = DalvLib::Result(*c.code, c.message, "reader.cpp", 12);
    // Spaces and letters outside ASCII in both folder and file name: the name has to come through
    // intact and the folder has to be left out.
    const QString path = QStringLiteral("/home/u/T\u00e5g \u00f6ver \u00e4ngen/Sm\u00f6rg\u00e5s clip.mov");
    EXPECT_EQ(ClipRefusal::text(path, failure).toStdString(),
        std::string("\u201cSm\u00f6rg\u00e5s clip.mov\u201d cannot be shown: ") + c.sentence);
}

using DalvLib::ResultCode;

// The code alone does not settle the reason: three rows carry QUICKTIME_ERROR and differ only by
// message, two of them both saying that no 'trak' was found. For files that cannot be read, the
// system's own reason is kept in brackets and the path before it dropped, so "FileReader
// '/x/a.mov': Permission denied" gives "(Permission denied)". VanishedWhileOpening holds one error
// quoted inside another under UNKNOWN_ERROR, and the innermost reason still has to be found. The
// last function makes each row's name part of its test's name, so names have to be unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(Errors, ClipRefusalTest,
    ::testing::Values(
        RefusalCase{"NoSubDescriptor", ResultCode::INVALID_FORMAT, "MXF file misses the mandatory ULVO Clip SubDescriptor.",
            "it is not a camera clip: the camera's clip sub-descriptor is missing."},
        RefusalCase{"NoTimecodeTrack", ResultCode::QUICKTIME_ERROR,
            "Quicktime reader error: no 'trak' atom for timecode track found.",
            "it is not a camera clip: it has no timecode track."},
        RefusalCase{"FfmpegCompressor", ResultCode::INVALID_VALUE,
            "Error converting a universal label: invalid value Lavc60.31.102 prores_ks for VideoCodec",
            "it is not a camera clip: its video was not recorded by a camera."},
        RefusalCase{"NoKeys", ResultCode::QUICKTIME_ERROR,
            "Quicktime reader error: could not find 'keys' atom to extract metadata",
            "it is not a camera clip: its camera metadata is missing."},
        RefusalCase{"NoTracks", ResultCode::QUICKTIME_ERROR, "Quicktime reader error: no 'trak' atoms found.",
            "it is damaged or not a QuickTime movie: no tracks were found."},
        RefusalCase{"Unreadable", ResultCode::INVALID_STATE,
            "Can't seekg, file not open. FileReader '/x/a.mov': Permission denied",
            "the file cannot be read (Permission denied)."},
        RefusalCase{"ReadFailed", ResultCode::FILE_IO_ERROR,
            "QrvSource: failed to open /x/A.0000001.qrv for reading: FileReader '/x/A.0000001.qrv': No such file or "
            "directory",
            "the file cannot be read (No such file or directory)."},
        RefusalCase{"VanishedWhileOpening", ResultCode::UNKNOWN_ERROR,
            "Error FILE_IO_ERROR in file QrvSource.cpp:96: \"QrvSource: failed to open /x/A.0000000.qrv for reading: "
            "Error FILE_IO_ERROR in file FileReader.cpp:227: \"FileReader '/x/A.0000000.qrv': No such file or "
            "directory\"\"",
            "the file cannot be read (No such file or directory)."},
        RefusalCase{"NoSourceKind", ResultCode::TYPE_NOT_SUPPORTED,
            "Failed to create a clip source for /x/a.txt: file type not supported",
            "it is not a clip of a supported kind."},
        RefusalCase{"Damaged", ResultCode::MXF_ERROR, "ulvomxf_open failed: -9 (bad partition pack at 0)",
            "it is damaged or not a clip."},
        RefusalCase{"NothingKnown", std::nullopt, "", "it could not be opened."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A preparation failure comes as text only, with no result code beside it; a code can appear just
// as a word inside the message.
struct PreparationCase {
    const char* name;
    const char* message;
    const char* sentence;
};

class ClipPreparationTest : public ::testing::TestWithParam<PreparationCase> { };

// A good file whose preparation failed is not told as damaged; a fault of the file still is.
TEST_P(ClipPreparationTest, TellsTheViewersFailureApartFromTheFiles)
{
    const PreparationCase& c = GetParam();
    // The dot and space inside "Scene 1.2.mxf" check that the file name is not cut at its first
    // dot.
    EXPECT_EQ(ClipRefusal::preparationText(QStringLiteral("/clips/Scene 1.2.mxf"), c.message).toStdString(),
        std::string("\u201cScene 1.2.mxf\u201d cannot be shown: ") + c.sentence);
}

// Wrappers are peeled off before a message is shown: ChainError loses its "Error ... in file
// ...:40:" part, its quotes and its final full stop, and Exception keeps just the text between the
// quotes. An empty message drops the brackets altogether. Lack of memory is recognised in three
// forms, a C++ exception, a library error and a Vulkan result name, and none of their details are
// shown. The last three rows are faults of the file, told in the same manner as when opening
// fails.
INSTANTIATE_TEST_SUITE_P(Failures, ClipPreparationTest,
    ::testing::Values(PreparationCase{"Settings", "decoder not configured",
                          "the viewer failed to prepare it (decoder not configured)."},
        PreparationCase{"ChainError",
            "Error INVALID_STATE in file SdkAdapter.cpp:40: \"no device selected for the render chain.\"",
            "the viewer failed to prepare it (no device selected for the render chain)."},
        PreparationCase{"Exception", "std::exception 'vkCreateImage failed'",
            "the viewer failed to prepare it (vkCreateImage failed)."},
        PreparationCase{"NothingSaid", "", "the viewer failed to prepare it."},
        PreparationCase{"BadAlloc", "std::bad_alloc", "there is not enough memory to show it."},
        PreparationCase{"HostMemory",
            "Error MEMORY_ACCESS_ERROR in file ImageSdkRenderChain.cpp:488: \"Couldn't alloc host memory: -3\"",
            "there is not enough memory to show it."},
        PreparationCase{
            "DeviceMemory", "std::exception 'VK_ERROR_OUT_OF_DEVICE_MEMORY'", "there is not enough memory to show it."},
        PreparationCase{"BadBytes", "Error MXF_ERROR in file Reader.cpp:9: \"ulvomxf_open failed: -9\"",
            "it is damaged or not a clip."},
        PreparationCase{"CutShort", "Error INVALID_FORMAT in file IndexReader.cpp:70: \"frame 9 lies beyond the file\"",
            "it is damaged: the file is cut short."},
        PreparationCase{"Vanished",
            "Error FILE_IO_ERROR in file FileReader.cpp:227: \"FileReader '/clips/Scene 1.2.mxf': No such file or "
            "directory\"",
            "the file cannot be read (No such file or directory)."}),
    [](const ::testing::TestParamInfo<PreparationCase>& info) { return std::string(info.param.name); });

// The lister of the case: counts the listings and those made on the thread that asked for a name.
struct CountingLister {
    // Atomic because a listing may count on another thread while the test reads the totals.
    std::atomic<int> all{0};
    std::atomic<int> onCallingThread{0};
    // Set when the object is made, so it has to be made on the thread that will ask for the names.
    QThread* callingThread = QThread::currentThread();
};

// Polls because QFuture's own waitForFinished() has no time limit and may run a queued job on the
// waiting thread, which would spoil the check of where the listing ran. A false return means
// result() would still block, so callers assert on it first.
bool finishedWithin(const QFuture<QString>& future, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!future.isFinished() && clock.elapsed() < ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked once more, so a future that finished during the last sleep still counts.
    return future.isFinished();
}

// A sequence whose name was not learnt yet (its frames on a share that stalls, say) is named by its frame
// numbers' pattern, at once: its folder is never listed on the thread that tells the refusal.
TEST(ClipRefusalSequenceTest, AnUnlearntSequenceIsNamedByItsPatternWithoutAListing)
{
    // Shared with the lister below, so the counters stay valid for as long as a copy of the lister
    // exists, even beyond the test body.
    auto lister = std::make_shared<CountingLister>();
    ClipRefusal::setFolderLister([lister](const QString&, const QString&) {
        ++lister->all;
        if (QThread::currentThread() == lister->callingThread)
            ++lister->onCallingThread;
        // The same two names whatever folder is asked for; they fit the U001 pattern, which is the
        // one learnt below.
        return QStringList{QStringLiteral("U001.0000001.qrv"), QStringLiteral("U001.0000002.qrv")};
    });
    // Runs on each way out, a failed ASSERT included; otherwise later tests would go on using this
    // lister.
    const auto restore = qScopeGuard([] { ClipRefusal::setFolderLister({}); });
    const std::optional<DalvLib::Result> unreadable = DalvLib::Result(DalvLib::ResultCode::FILE_IO_ERROR,
        "FileReader '/share/unlearnt/U001.0000001.qrv': Transport endpoint is not connected", "FileReader.cpp", 1);

    // The digits' width sets the number of marks: %07d becomes seven. Each call up to the count
    // below names a different sequence, so none can rest on a name learnt for another.
    EXPECT_EQ(ClipRefusal::sequenceName(QStringLiteral("/share/unlearnt/U001.%07d.qrv")), QStringLiteral("U001.#######.qrv"));
    EXPECT_EQ(ClipRefusal::sequenceName(QStringLiteral("/share/unlearnt/U002.%07d.qrx")), QStringLiteral("U002.#######.qrx"));
    EXPECT_EQ(ClipRefusal::text(QStringLiteral("/share/unlearnt/U003.%07d.qrv"), unreadable),
        QStringLiteral("\u201cU003.#######.qrv\u201d cannot be shown: the file cannot be read (Transport endpoint is not "
                       "connected)."));
    // Frame failures open with a different sentence but take the name and the reason in the same
    // way as text().
    EXPECT_EQ(ClipRefusal::frameText(QStringLiteral("/share/unlearnt/U004.%07d.qrv"), unreadable),
        QStringLiteral("A frame of \u201cU004.#######.qrv\u201d can no longer be read: the file cannot be read "
                       "(Transport endpoint is not connected)."));
    // Counts listings on any thread, so it is stricter than a check of the calling thread alone.
    EXPECT_EQ(lister->all.load(), 0);

    // Once learnt (off this thread), the name is the range.
    const QString learnt = QStringLiteral("/share/learnt/U001.%07d.qrv");
    const QFuture<QString> learning = ClipRefusal::learnSequenceName(learnt);
    ASSERT_TRUE(finishedWithin(learning, 10000));
    // The range runs from the lowest to the highest frame listed, with the leading zeros kept.
    EXPECT_EQ(learning.result(), QStringLiteral("U001.[0000001-0000002].qrv"));
    EXPECT_EQ(ClipRefusal::sequenceName(learnt), QStringLiteral("U001.[0000001-0000002].qrv"));
    // Still one: the second request for the name was answered from what had been learnt, not by
    // another listing.
    EXPECT_EQ(lister->all.load(), 1);
    EXPECT_EQ(lister->onCallingThread.load(), 0);
}

// With every thread of Qt's global pool busy (long jobs, painting), a sequence is still learnt: its
// listing, which may hang on a share, runs on threads of its own.
TEST(ClipRefusalSequenceTest, ListingsNeverWaitForTheGlobalPool)
{
    // Takes as many threads as the pool may have, so a job queued there could not start while this
    // object lives.
    const GlobalPoolTesting::Held busy(QThreadPool::globalInstance()->maxThreadCount());
    ASSERT_TRUE(busy.held());
    ClipRefusal::setFolderLister([](const QString&, const QString&) { return QStringList{QStringLiteral("P001.0000007.qrv")}; });
    const auto restore = qScopeGuard([] { ClipRefusal::setFolderLister({}); });

    const QFuture<QString> learning = ClipRefusal::learnSequenceName(QStringLiteral("/share/busy/P001.%07d.qrv"));
    // A listing that did wait for the pool fails here after ten seconds, before result() could
    // block on it.
    ASSERT_TRUE(finishedWithin(learning, 10000)) << "the listing waited for the global pool";
    // One frame still makes a range, with the same number at both ends.
    EXPECT_EQ(learning.result(), QStringLiteral("P001.[0000007-0000007].qrv"));
}

} // namespace
