/*
 * Runs RecoveryLeftovers::sweep over scratch folders and compares the folder's whole content,
 * names and bytes, with what should be left. The folder cases write a set of files, sweep once and
 * expect an exact listing. Two further tests keep a job object alive during the sweep, or put a
 * link under a job file's name, and expect the listing from before. Since whole maps are compared,
 * a lost, surplus or renamed file fails a test just as changed bytes do.
 */
#include "BoundaryTestSupport.h"
#include "Core/Rendering/RecoveryLeftovers.h"
#include "Core/Rendering/RecoveryOutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using BoundaryTesting::ScratchFolder;
using Files = std::map<std::string, std::string>; // name -> bytes

// The ASSERT leaves only this helper when the file can't be opened; the calling test goes on and
// fails later at its listing.
void write(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Every entry of the folder (hidden ones too) with its bytes; a link as "-> target".
Files listing(const QString& folder)
{
    Files files;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Links are caught before the open below, which would follow them and make a link look
        // like a plain copy of its target.
        if (info.isSymLink()) {
            files[info.fileName().toStdString()] = "-> " + info.symLinkTarget().toStdString();
            continue;
        }
        QFile file(info.filePath());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // don't compile in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files[info.fileName().toStdString()] = file.readAll().toStdString();
    }
    return files;
}

struct SweepCase {
    const char* name;
    Files before;
    Files after;
};

class RecoveryLeftoversTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(RecoveryLeftoversTest, AnEndedJobsFilesGoAndEverythingElseStays)
{
    const SweepCase& c = GetParam();
    const ScratchFolder dir("leftovers");
    for (const auto& [name, bytes] : c.before)
        write(dir.file(QString::fromStdString(name)), bytes);
    RecoveryLeftovers::sweep(dir.path());
    EXPECT_EQ(listing(dir.path()), c.after) << c.name;
}

// In the first case the empty job file goes, and so does its writer's file, named after it with
// one more dot in front and a six-character ending. A job file with bytes is kept under a visible
// name: ".B_recovered_2.Qw12Er.mxf" becomes "B_recovered_2_partial.mxf", or takes a further "_2"
// when that name is taken. In the last case each name misses one part of the pattern, such as the
// eight characters of "toolong1", so before and after are equal.
INSTANTIATE_TEST_SUITE_P(Folders, RecoveryLeftoversTest,
    ::testing::Values(
        SweepCase{"a killed job: its file and its writer's", {{".A_recovered.Xy12Zq.mxf", ""},
                  {"..A_recovered.Xy12Zq.mxf.Ab34Cd", "frames"}, {"A.mxf", "source"}}, {{"A.mxf", "source"}}},
        SweepCase{"a numbered output", {{".A_recovered_3.k9LmN0.mxf", ""}, {"..A_recovered_3.k9LmN0.mxf.zzzzzz", "x"}}, {}},
        SweepCase{"a closed clip not named yet is the partial", {{".B_recovered_2.Qw12Er.mxf", "clip"}},
                  {{"B_recovered_2_partial.mxf", "clip"}}},
        SweepCase{"the partial's name is taken", {{".B_recovered.Qw12Er.mxf", "clip"}, {"B_recovered_partial.mxf", "older"}},
                  {{"B_recovered_partial.mxf", "older"}, {"B_recovered_partial_2.mxf", "clip"}}},
        SweepCase{"hidden files of other makers",
                  {{".notes.Ab12Cd.mxf", ""}, {".C_recovered.mxf", ""}, {"..C_recovered.mxf.Ab12Cd", "x"},
                   {".C_recovered.Ab12Cd.mov", ""}, {"..D_recovered.Ab12Cd.mxf.toolong1", "x"}},
                  {{".notes.Ab12Cd.mxf", ""}, {".C_recovered.mxf", ""}, {"..C_recovered.mxf.Ab12Cd", "x"},
                   {".C_recovered.Ab12Cd.mov", ""}, {"..D_recovered.Ab12Cd.mxf.toolong1", "x"}}}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return "case" + std::to_string(info.index); });

// A job that is alive holds the lock on its file: nothing of it is touched, here or by a second viewer.
TEST(RecoveryLeftoversLiveTest, ALiveJobsFilesStay)
{
    const ScratchFolder dir("leftovers-live");
    // Must stay in scope until after the sweep, as the live object is what sets this folder apart
    // from a killed job's.
    RecoveryOutputFile job(dir.file(QStringLiteral("E_recovered.mxf")).toStdString());
    const QString jobName = QFileInfo(QString::fromStdString(job.path())).fileName();
    write(dir.file(QLatin1Char('.') + jobName + QStringLiteral(".Wr1t3r")), "frames");
    const Files before = listing(dir.path());
    // Two entries show that the job's file is really on disk beside the writer's; otherwise the
    // comparison after the sweep would prove less.
    ASSERT_EQ(before.size(), 2u);
    const RecoveryLeftovers::Swept swept = RecoveryLeftovers::sweep(dir.path());
    EXPECT_TRUE(swept.removed.isEmpty());
    EXPECT_EQ(listing(dir.path()), before);
}

// A link under a job file's name is not followed, and what it points at stays.
TEST(RecoveryLeftoversLinkTest, ALinkUnderAJobsNameIsLeftAlone)
{
    const ScratchFolder dir("leftovers-link");
    const ScratchFolder elsewhere("leftovers-target");
    // Empty on purpose: an empty job file is what a sweep removes, so following the link would put
    // this target at risk.
    write(elsewhere.file(QStringLiteral("precious.mxf")), "");
    ASSERT_TRUE(QFile::link(elsewhere.file(QStringLiteral("precious.mxf")), dir.file(QStringLiteral(".F_recovered.Ab12Cd.mxf"))));
    write(dir.file(QStringLiteral("..F_recovered.Ab12Cd.mxf.Ab12Cd")), "x");
    const Files before = listing(dir.path());
    RecoveryLeftovers::sweep(dir.path());
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_TRUE(QFileInfo::exists(elsewhere.file(QStringLiteral("precious.mxf"))));
}

} // namespace
