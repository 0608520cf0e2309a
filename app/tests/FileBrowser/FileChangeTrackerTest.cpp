#include "BoundaryTestSupport.h"
#include "FileBrowserTestSupport.h"
#include "Utils/FileChangeTracker.h"

#include <QSignalSpy>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

namespace {

using BoundaryTesting::processEventsUntil;

// Stamps made up by the test, per path; every stat is recorded.
class FakeFiles {
public:
    FileStampReader::Stamp stat(const QString& path)
    {
        const std::lock_guard lock(mMutex);
        mStatted << path;
        return {true, mSizes.value(path, 1), 0};
    }
    void resize(const QString& path, qint64 size)
    {
        const std::lock_guard lock(mMutex);
        mSizes.insert(path, size);
    }
    QStringList takeStatted()
    {
        const std::lock_guard lock(mMutex);
        return std::exchange(mStatted, {});
    }

private:
    std::mutex mMutex; // guards everything below
    QHash<QString, qint64> mSizes;
    QStringList mStatted;
};

class FileChangeTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i)
            model.appendRow(new QStandardItem(path(i)));
    }
    static QString path(int i) { return QStringLiteral("/files/%1.mxf").arg(i); }
    // Follows the rows in order until each may be read.
    void followAll()
    {
        QSignalSpy ready(&tracker, &FileChangeTracker::readyToRead);
        for (int i = 0; i < model.rowCount(); ++i)
            tracker.follow(path(i), model.index(i, 0));
        ASSERT_TRUE(processEventsUntil([&] { return ready.size() == model.rowCount(); }));
    }
    bool check()
    {
        QSignalSpy checked(&tracker, &FileChangeTracker::checked);
        tracker.check();
        return processEventsUntil([&] { return !checked.isEmpty(); });
    }

    struct Application {
        Application() { FileBrowserTesting::ensureBrowserApplication(); }
    } application;
    FakeFiles files;
    QStandardItemModel model;
    // A long interval: the test runs the checks.
    FileChangeTracker tracker{3600 * 1000, 3, [this](const QString& p) { return files.stat(p); }};
};

// At most the bound is followed, those used last; a row that left its model is dropped; a file whose
// size changed is reported once and followed no more.
TEST_F(FileChangeTrackerTest, FollowsTheFilesUsedLastOfListedRowsAndReportsChanges)
{
    QSignalSpy dropped(&tracker, &FileChangeTracker::dropped);
    QSignalSpy changed(&tracker, &FileChangeTracker::changed);
    followAll();
    tracker.markUsed(path(0));
    ASSERT_TRUE(check());
    QStringList gone;
    for (const auto& args : dropped)
        gone << args.at(0).toString();
    gone.sort();
    EXPECT_EQ(gone, (QStringList{path(1), path(2)}));
    files.takeStatted();

    model.removeRow(3);
    ASSERT_TRUE(check());
    EXPECT_EQ(dropped.last().at(0).toString(), path(3));
    files.resize(path(4), 7);
    ASSERT_TRUE(check());
    QStringList statted = files.takeStatted();
    statted.sort();
    EXPECT_EQ(statted, (QStringList{path(0), path(0), path(4), path(4)})) << statted.join(' ').toStdString();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).toString(), path(4));
    EXPECT_FALSE(tracker.isFollowed(path(4)));
    EXPECT_TRUE(tracker.isReadable(path(0)));
}

} // namespace
