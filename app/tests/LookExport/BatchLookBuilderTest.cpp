/*
 * Runs look export jobs on real files and checks the zip archives they write and the progress they
 * report. Many tests go through runJob, which runs a BatchLookJob on the test thread with
 * recording hooks; the archive is then read back to check entry names, kinds and embedded data.
 * The last tests use BatchLookBuilder, which runs the job on its own thread pool and reports
 * through a QFuture; some hold a thread there to fix the order of events. Inputs are small
 * generated cubes in a scratch folder, and several tests put an earlier archive at the output path
 * to see that it survives.
 */
#include "Core/Look/LookExportJob.h"
#include "Core/Look/Types.h"
#include "Core/LookExport/BatchLookBuilder.h"
#include "../GlobalPoolSupport.h"
#include "Core/LookExport/BatchLookJob.h"

#include "LookExportTestSupport.h"

#include "DalvLib/Look/LookFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <optional>


#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace LookExportTesting;
using DalvQt::ErrorCode;
using DalvQt::Look::LookExportDrtPair;
using DalvQt::Look::LookExportJob;
using DalvQt::Look::LookExportLut;
namespace Types = DalvQt::Types;

namespace {

// A cube of n points per axis whose output is the input scaled by gain (red fastest).
QByteArray cubeText(int n, double gain)
{
    QByteArray text = "TITLE \"batch\"\nLUT_3D_SIZE " + QByteArray::number(n) + "\n";
    char row[64];
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                // gain makes this a floating-point division: for n = 5 and gain 0.9, point 2 gives
                // 0.9 * 2 / 4 = 0.45. n must be at least 2, or the divisor is zero.
                const auto v = [&](int i) { return gain * i / (n - 1); };
                std::snprintf(row, sizeof row, "%.6f %.6f %.6f\n", v(r), v(g), v(b));
                text += row;
            }
    return text;
}

struct Step {
    int value;
    QString text;
    bool operator==(const Step&) const = default;
};

void PrintTo(const Step& step, std::ostream* out) { *out << step.value << " " << step.text.toStdString(); }

// Runs a job on this thread and records what it reports.
struct RecordedRun {
    // Starts as a failure, and range as -1, -1, so a job that reports nothing cannot pass for a
    // successful one.
    DalvQt::Result result{ErrorCode::UNKNOWN_ERROR, "not run", "", 0, ""};
    std::pair<int, int> range{-1, -1};
    std::vector<Step> steps;
};

// The hooks write into the local run by reference, which works because run() finishes on this
// thread before the function returns. Without a second argument the job is not cancelled.
RecordedRun runJob(const LookExportJob& job, const std::function<bool()>& cancelled = [] { return false; })
{
    RecordedRun run;
    BatchLookJob::Hooks hooks;
    hooks.setProgressRange = [&run](int minimum, int maximum) { run.range = {minimum, maximum}; };
    hooks.setProgress = [&run](int value, const QString& text) { run.steps.push_back({value, text}); };
    hooks.isCancelled = cancelled;
    run.result = BatchLookJob(job, std::move(hooks)).run();
    return run;
}

// Keeps the order of its input, so comparisons check the order of the entries as well as their
// names.
std::vector<std::string> names(const std::vector<ZipEntry>& entries)
{
    std::vector<std::string> result;
    for (const ZipEntry& entry : entries)
        result.push_back(entry.name);
    return result;
}

DalvLib::Look::LookFileType kindOf(const ZipEntry& entry)
{
    // The kind is worked out from the parsed contents, not from the extension, so the two can be
    // compared. value() throws if no kind fits, which fails the test.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.data.data());
    const DalvLib::Sdk::LookDescriptor look = DalvLib::Look::parseUlvoLook(bytes, entry.data.size());
    return DalvLib::Look::lookFileTypeFor(look).value();
}

class BatchLookBuilderTest : public ::testing::Test {
protected:
    // A cube file in a sub-folder of the scratch folder.
    std::string lut(const QString& relative, double gain = 1.0, int n = 5)
    {
        const QString path = folder.file(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFileBytes(path, cubeText(n, gain));
        return path.toStdString();
    }
    static LookExportLut entry(std::string path, int colorSpace) { return {std::move(path), colorSpace, {}, {}}; }
    LookExportDrtPair pair()
    {
        // Different gains keep the two display cubes apart.
        return {entry(lut("drt/sdr.cube", 0.9), Types::Video_REC709), entry(lut("drt/hdr.cube", 0.8), Types::Video_REC2100_PQ)};
    }
    std::string output(const char* name = "looks.zip") const { return folder.fileUtf8(QString::fromLatin1(name)); }

    ScratchFolder folder;
};

TEST_F(BatchLookBuilderTest, WorkedExampleWithOnePair)
{
    // One pair and two LUTs give three looks: the pair on its own first, then each LUT combined
    // with the pair. The range ends at 4, one step more than the entries, and that step is taken
    // when the archive is complete; "Creating archive..." therefore repeats 3.
    LookExportJob job{output(),
                      {entry(lut("warm.cube", 0.95), Types::Tonra_WideGamut_V4),
                       entry(lut("cool.cube", 0.85), Types::Tonra_WideGamut_V4)},
                      {pair()}};
    const RecordedRun run = runJob(job);
    ASSERT_TRUE(run.result.isSuccess()) << run.result.message();
    EXPECT_EQ(run.range, std::make_pair(0, 4));
    const std::vector<Step> expected{{0, "Starting archive…"},
                                     {1, "Added 1 of 3 entries (CustomLookNoCMT.qvk4c)"},
                                     {2, "Added 2 of 3 entries (warm.qvk4c)"},
                                     {3, "Added 3 of 3 entries (cool.qvk4c)"},
                                     {3, "Creating archive..."},
                                     {4, "Export completed successfully."}};
    EXPECT_EQ(run.steps, expected);
    const std::vector<ZipEntry> entries = readZip(QString::fromStdString(job.outputPath));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"CustomLookNoCMT.qvk4c", "warm.qvk4c", "cool.qvk4c"}));
    // The pair makes these Qvk4c; the same colour space without a pair gives Qvk4 in
    // SingleLutKindTest.
    for (const ZipEntry& zipped : entries)
        EXPECT_EQ(kindOf(zipped), DalvLib::Look::LookFileType::Qvk4c) << zipped.name;
}

// name ends up in the test's name, where GoogleTest takes letters, digits and underscores.
struct SingleLutCase {
    const char* name;
    int colorSpace;
    const char* entry;
    DalvLib::Look::LookFileType kind;
};

class SingleLutKindTest : public BatchLookBuilderTest, public ::testing::WithParamInterface<SingleLutCase> {};

// The extension is the kind written: a Tonra4 look is a Qvk4 file, although Qvk4 and Qvk4c share a magic.
TEST_P(SingleLutKindTest, ExtensionFollowsTheKindWritten)
{
    const SingleLutCase& c = GetParam();
    const RecordedRun run = runJob({output(), {entry(lut("warm.cube"), c.colorSpace)}, {}});
    ASSERT_TRUE(run.result.isSuccess()) << run.result.message();
    EXPECT_EQ(run.range, std::make_pair(0, 2));
    const std::vector<ZipEntry> entries = readZip(QString::fromStdString(output()));
    ASSERT_EQ(names(entries), std::vector<std::string>{c.entry});
    EXPECT_EQ(kindOf(entries[0]), c.kind);
    EXPECT_EQ(run.steps[1].text.toStdString(), std::string("Added 1 of 1 entries (") + c.entry + ")");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SingleLutKindTest,
    ::testing::Values(SingleLutCase{"Tonra4", Types::Tonra_WideGamut_V4, "warm.qvk4", DalvLib::Look::LookFileType::Qvk4},
                      SingleLutCase{"Rec709", Types::Video_REC709, "warm.zorv", DalvLib::Look::LookFileType::Zorv},
                      SingleLutCase{"P3D65", Types::Video_P3_DCI_D65, "warm.zorv", DalvLib::Look::LookFileType::Zorv}),
    [](const ::testing::TestParamInfo<SingleLutCase>& info) { return std::string(info.param.name); });

TEST_F(BatchLookBuilderTest, LutsOfOneStemGetNumberedEntries)
{
    // Three files in different folders share a stem, the third in another case. It gets _3 and
    // keeps its capital: Warm.qvk4 beside warm.qvk4 would be one file where case is ignored.
    const RecordedRun run = runJob({output(),
                                    {entry(lut("a/warm.cube", 0.9), Types::Tonra_WideGamut_V4),
                                     entry(lut("b/warm.cube", 0.7), Types::Tonra_WideGamut_V4),
                                     entry(lut("c/Warm.cube", 0.6), Types::Tonra_WideGamut_V4)},
                                    {}});
    ASSERT_TRUE(run.result.isSuccess()) << run.result.message();
    const std::vector<ZipEntry> entries = readZip(QString::fromStdString(output()));
    EXPECT_EQ(names(entries), (std::vector<std::string>{"warm.qvk4", "warm_2.qvk4", "Warm_3.qvk4"}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NE(entries[0].data, entries[1].data);
    EXPECT_EQ(run.steps[2], (Step{2, "Added 2 of 3 entries (warm_2.qvk4)"}));
    EXPECT_EQ(run.steps[4], (Step{3, "Creating archive..."}));
    // The checks above have run by now; skipping leaves out the ones that need an outside tool.
    if (!hasTool("unzip"))
        GTEST_SKIP() << "unzip is not installed (scripts/install-deps.sh installs it)";
    const CommandResult test = runCommand("unzip -t " + shellQuoted(output()));
    EXPECT_EQ(test.exitCode, 0) << test.output;
    // The looks unpack as files the application writes, not ones everyone may change.
    using Listed = std::vector<std::pair<std::string, std::string>>;
    const std::string mode = createdFileModeText();
    EXPECT_EQ(zipinfoModes(QString::fromStdString(output())),
        (Listed{{"warm.qvk4", mode}, {"warm_2.qvk4", mode}, {"Warm_3.qvk4", mode}}));
}

TEST_F(BatchLookBuilderTest, ACreativeLutNamedLikeThePairOnlyLookKeepsBoth)
{
    // The look made from the pair alone takes its name first, so the creative LUT is the one that
    // gets a number.
    const RecordedRun run
        = runJob({output(), {entry(lut("CustomLookNoCMT.cube"), Types::Tonra_WideGamut_V4)}, {pair()}});
    ASSERT_TRUE(run.result.isSuccess()) << run.result.message();
    EXPECT_EQ(names(readZip(QString::fromStdString(output()))),
              (std::vector<std::string>{"CustomLookNoCMT.qvk4c", "CustomLookNoCMT_2.qvk4c"}));
}

TEST_F(BatchLookBuilderTest, APairAloneGivesOneEntry)
{
    const RecordedRun run = runJob({output(), {}, {pair()}});
    ASSERT_TRUE(run.result.isSuccess()) << run.result.message();
    EXPECT_EQ(run.range, std::make_pair(0, 2));
    EXPECT_EQ(names(readZip(QString::fromStdString(output()))), std::vector<std::string>{"CustomLookNoCMT.qvk4c"});
}

TEST_F(BatchLookBuilderTest, TheDisplayLutsCarryTheirMetadataFiles)
{
    LookExportDrtPair drt = pair();
    // 22 bytes, most of them zero: a copy that stopped at the first zero byte would fail the
    // comparison below.
    const QByteArray amf = "PK\x05\x06" + QByteArray(18, '\0');
    writeFileBytes(folder.file("sdr-amf.zip"), amf);
    // Metadata is set on the SDR side alone, so the empty HDR data checked below shows that the
    // two sides are not mixed up.
    drt.sdr.metadataTypeId = "ulvo.id.dalvccm-amfzip";
    drt.sdr.metadataPath = folder.fileUtf8("sdr-amf.zip");
    const RecordedRun run = runJob({output(), {}, {drt}});
    ASSERT_TRUE(run.result.isSuccess()) << run.result.message();
    const std::vector<ZipEntry> entries = readZip(QString::fromStdString(output()));
    ASSERT_EQ(entries.size(), 1u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entries[0].data.data());
    const DalvLib::Sdk::LookDescriptor look = DalvLib::Look::parseUlvoLook(bytes, entries[0].data.size());
    // Without this flag the test would pass on a look that has no custom DRT operator, as the loop
    // would check nothing.
    bool found = false;
    for (const auto& op : look.operators) {
        const auto* transform = std::get_if<DalvLib::Sdk::ColorSpaceTransform>(&op);
        // The LUTs lie two variants deep: the operator must hold a colour space transform, and
        // that must hold CustomDrtLuts.
        const auto* luts = transform ? std::get_if<DalvLib::Sdk::CustomDrtLuts>(transform) : nullptr;
        if (luts == nullptr)
            continue;
        found = true;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(luts->sdr.lut3d.designData.data()),
                             static_cast<qsizetype>(luts->sdr.lut3d.designData.size())),
                  amf);
        EXPECT_EQ(luts->sdr.lut3d.designKey.value_or(""), "ulvo.id.dalvccm-amfzip");
        EXPECT_TRUE(luts->hdr.lut3d.designData.empty());
    }
    EXPECT_TRUE(found);
}

TEST_F(BatchLookBuilderTest, ALookThatCannotBeBuiltIsSkippedAndNamed)
{
    // Size 3 calls for 27 rows and the file has one.
    writeFileBytes(folder.file("broken.cube"), "LUT_3D_SIZE 3\n0 0 0\n");
    // One good LUT and three bad ones, which fail for different reasons: too few rows, no colour
    // space, no file. The job goes on past each failure and writes warm, yet its result is an
    // error. The result holds the count; the last step adds the names.
    const RecordedRun run = runJob({output(),
                                    {entry(lut("warm.cube"), Types::Tonra_WideGamut_V4),
                                     entry(folder.fileUtf8("broken.cube"), Types::Tonra_WideGamut_V4),
                                     entry(lut("undefined.cube"), Types::CS_Undefined),
                                     entry(folder.fileUtf8("missing.cube"), Types::Tonra_WideGamut_V4)},
                                    {}});
    EXPECT_EQ(run.result.code(), ErrorCode::UNKNOWN_ERROR);
    EXPECT_STREQ(run.result.message(), "Skipped 3 look(s)");
    ASSERT_GE(run.steps.size(), 2u);
    EXPECT_EQ(run.steps[run.steps.size() - 2], (Step{1, "Creating archive..."}));
    // Progress jumps from 1 to 5, the end of the range for four LUTs, since skipped looks do not
    // advance it.
    EXPECT_EQ(run.steps.back(), (Step{5, "Skipped 3 look(s): broken, undefined, missing"}));
    EXPECT_EQ(names(readZip(QString::fromStdString(output()))), std::vector<std::string>{"warm.qvk4"});
}

// Nothing written, or a cancel: an archive from before stays byte for byte.
TEST_F(BatchLookBuilderTest, AnEarlierArchiveSurvivesJobsThatWriteNothing)
{
    const QByteArray earlier = "an earlier archive";
    writeFileBytes(QString::fromStdString(output()), earlier);
    writeFileBytes(folder.file("broken.cube"), "not a cube");

    // A job without entries is still a success: the range is 0 to 1 and the steps are the usual
    // ones, but no archive replaces the earlier one.
    const RecordedRun empty = runJob({output(), {}, {}});
    ASSERT_TRUE(empty.result.isSuccess()) << empty.result.message();
    EXPECT_EQ(empty.range, std::make_pair(0, 1));
    EXPECT_EQ(empty.steps, (std::vector<Step>{{0, "Starting archive…"}, {0, "Creating archive..."},
                                              {1, "Export completed successfully."}}));
    EXPECT_EQ(fileBytes(QString::fromStdString(output())), earlier);

    const RecordedRun allSkipped
        = runJob({output(), {entry(folder.fileUtf8("broken.cube"), Types::Tonra_WideGamut_V4)}, {}});
    EXPECT_STREQ(allSkipped.result.message(), "Skipped 1 look(s)");
    EXPECT_EQ(fileBytes(QString::fromStdString(output())), earlier);

    int asked = 0;
    const RecordedRun cancelled = runJob({output(),
                                          {entry(lut("warm.cube"), Types::Tonra_WideGamut_V4),
                                           entry(lut("cool.cube"), Types::Tonra_WideGamut_V4)},
                                          {}},
                                         [&asked] { return ++asked >= 2; });
    EXPECT_EQ(asked, 2); // once per built look: the second build sees the cancel
    // The steps stop at the last entry added, with neither "Creating archive..." nor a closing
    // message.
    EXPECT_EQ(cancelled.steps.back(), (Step{1, "Added 1 of 2 entries (warm.qvk4)"}));
    EXPECT_EQ(fileBytes(QString::fromStdString(output())), earlier);
    // The full listing shows that no temporary file is left next to the archive.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"broken.cube", "cool.cube", "looks.zip", "warm.cube"}));
}

struct PathCase {
    const char* name;
    std::string path; // "@" stands for the scratch folder
    ErrorCode code;
    std::string message;
};

TEST_F(BatchLookBuilderTest, OutputPathsThatCannotBeWritten)
{
    const std::string root = folder.path().toStdString();
    const std::vector<PathCase> cases{
        {"empty", "", ErrorCode::INVALID_ARGUMENT, "Output file path cannot be empty."},
        {"missing folder", root + "/gone/looks.zip", ErrorCode::IO_ERROR, "Output directory does not exist: " + root + "/gone"},
        {"bare name", "looks.zip", ErrorCode::IO_ERROR, "File path is invalid: looks.zip"},
    };
    for (const PathCase& c : cases) {
        const RecordedRun run = runJob({c.path, {entry(lut("warm.cube"), Types::Tonra_WideGamut_V4)}, {}});
        EXPECT_EQ(run.result.code(), c.code) << c.name;
        EXPECT_EQ(std::string(run.result.message()), c.message) << c.name;
    }
    // The missing folder is not created, and the bare name is not written to the current
    // directory.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(root + "/gone")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("looks.zip")));
}

// Stems are user text: the entries stay flat and visible whatever the LUT files are called.
TEST_F(BatchLookBuilderTest, EntryNamesAreSanitised)
{
    // On Linux a backslash is an ordinary character in a file name, so the first file really is
    // called "..\..\evil.cube"; a program unpacking on Windows would read that as a path.
    const RecordedRun run = runJob({output(),
                                    {entry(lut("dir/..\\..\\evil.cube"), Types::Tonra_WideGamut_V4),
                                     entry(lut("dir/.hidden.cube"), Types::Tonra_WideGamut_V4),
                                     entry(lut("dir/Grün Ä.cube"), Types::Video_REC709)},
                                    {}});
    ASSERT_TRUE(run.result.isSuccess()) << run.result.message();
    const std::vector<ZipEntry> entries = readZip(QString::fromStdString(output()));
    ASSERT_EQ(entries.size(), 3u);
    for (const ZipEntry& zipped : entries) {
        EXPECT_EQ(zipped.name.find_first_of("/\\"), std::string::npos) << zipped.name;
        EXPECT_NE(zipped.name.front(), '.') << zipped.name;
    }
    EXPECT_EQ(entries[2].name, "Grün Ä.zorv");
    // The flag tells unpackers to read the name as UTF-8, which the umlauts need.
    EXPECT_TRUE(entries[2].utf8Flag);
}

// The builder's future: progress and one result, or a cancel that leaves the earlier archive.
TEST_F(BatchLookBuilderTest, TheFutureDeliversOneResult)
{
    const LookExportJob job{output(), {entry(lut("warm.cube"), Types::Tonra_WideGamut_V4)}, {}};
    QFuture<DalvQt::Result> future;
    {
        // The builder is destroyed before the wait, yet the job still delivers its result through
        // the future.
        DalvQt::Look::BatchLookBuilder builder;
        future = builder.addLookExportJob(job);
    }
    future.waitForFinished();
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_TRUE(future.result().isSuccess()) << future.result().message();
    EXPECT_EQ(future.progressMaximum(), 2);
    EXPECT_EQ(future.progressValue(), 2);
    EXPECT_EQ(future.progressText(), "Export completed successfully.");
    EXPECT_EQ(names(readZip(QString::fromStdString(output()))), std::vector<std::string>{"warm.qvk4"});
}

// An export reads and writes the user's files, for long on a slow drive: it runs on the builder's own
// pool, so it ends while every thread of Qt's global pool is busy and never holds one of them.
TEST_F(BatchLookBuilderTest, AnExportRunsWhileEveryThreadOfTheGlobalPoolIsBusy)
{
    const LookExportJob job{output(), {entry(lut("warm.cube"), Types::Tonra_WideGamut_V4)}, {}};
    const GlobalPoolTesting::Held busy(1);
    ASSERT_TRUE(busy.held());
    DalvQt::Look::BatchLookBuilder builder;
    QFuture<DalvQt::Result> future = builder.addLookExportJob(job);
    QElapsedTimer waited;
    waited.start();
    // A bounded poll turns an export stuck behind the global pool into a failed assertion, where
    // an unbounded wait could hang.
    while (!future.isFinished() && waited.elapsed() < 10000)
        QThread::msleep(5);
    ASSERT_TRUE(future.isFinished()) << "the export waits for the global pool";
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_TRUE(future.result().isSuccess()) << future.result().message();
}

// A job cancelled before it began runs nothing; the earlier archive stays. (Cancels while a job runs
// are checked on BatchLookJob, whose hooks tell when they are asked.)
TEST_F(BatchLookBuilderTest, ACancelledFutureDropsItsResultAndKeepsTheEarlierArchive)
{
    const QByteArray earlier = "an earlier archive";
    writeFileBytes(QString::fromStdString(output()), earlier);
    const LookExportJob job{output(), {entry(lut("warm.cube"), Types::Tonra_WideGamut_V4)}, {}};
    DalvQt::Look::BatchLookBuilder builder;
    QThreadPool* pool = builder.threadPool();
    // With one thread, held by the task below, the export has to stay in the queue.
    pool->setMaxThreadCount(1);
    QSemaphore release;
    QSemaphore busy;
    pool->start([&] {
        busy.release();
        release.acquire();
    });
    // Returns once the holding task has the thread, so the export queued next cannot start.
    busy.acquire();
    QFuture<DalvQt::Result> future = builder.addLookExportJob(job);
    // Cancel comes before release: the other way round the export could start and write.
    future.cancel();
    release.release();
    future.waitForFinished();
    // The task uses semaphores that are destroyed before the builder, so it has to be over before
    // the test returns.
    pool->waitForDone();
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(future.resultCount(), 0);
    EXPECT_EQ(fileBytes(QString::fromStdString(output())), earlier);
}

// Quitting while an export is held (by a share that does not answer, so nothing progresses): the builder
// goes within two seconds and a half, a job not started yet is cancelled and writes nothing, and the held
// work ends on its own later.
TEST_F(BatchLookBuilderTest, TheDestructorDoesNotWaitForWorkHeldByAShare)
{
    const QByteArray earlier = "an earlier archive";
    writeFileBytes(QString::fromStdString(output()), earlier);
    const LookExportJob job{output(), {entry(lut("warm.cube"), Types::Tonra_WideGamut_V4)}, {}};
    // optional lets the test destroy the builder at a chosen moment and time it.
    std::optional<DalvQt::Look::BatchLookBuilder> builder;
    builder.emplace();
    QThreadPool* pool = builder->threadPool();
    pool->setMaxThreadCount(1);
    QSemaphore release;
    QSemaphore busy;
    // Signals the end of the held task, which goes on after the builder is gone.
    QSemaphore ended;
    pool->start([&] {
        busy.release();
        release.acquire();
        ended.release();
    });
    busy.acquire();
    QFuture<DalvQt::Result> future = builder->addLookExportJob(job);
    QElapsedTimer going;
    going.start();
    // release has not been given yet, so the held task is still waiting when the destructor
    // returns.
    builder.reset();
    const qint64 took = going.elapsed();
    RecordProperty("destructionMs", static_cast<int>(took));
    EXPECT_LT(took, 2500);
    EXPECT_TRUE(future.isCanceled());
    release.release();
    // The task refers to the local semaphores, so the test must not return before it is done with
    // them; ten seconds bound the wait.
    ASSERT_TRUE(ended.tryAcquire(1, 10000));
    // The export was still queued when the builder went, so its future ends without a result even
    // though the thread is free again.
    future.waitForFinished();
    EXPECT_EQ(future.resultCount(), 0);
    EXPECT_EQ(fileBytes(QString::fromStdString(output())), earlier);
}

} // namespace
