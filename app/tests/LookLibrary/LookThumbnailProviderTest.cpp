/*
 * Checks how look thumbnails are rendered in the background, cached and dropped. A first request
 * returns a grey placeholder and starts a task; thumbnailReady announces the result, and the next
 * request for that path returns it. The tests therefore create the spy, ask, wait and ask again,
 * and read startedRenderTasks to tell a cached answer from a new render. Each test has its own
 * provider, so the count starts at zero.
 */
#include "LookLibraryTestSupport.h"

#include "Core/EmbeddedResources.h"
#include "Presentation/LookLibrary/LookThumbnailProvider.h"
#include "TestHome.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace LookLibraryTesting;

const QSize kSize(100, 69);

class LookThumbnailProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        registerEmbeddedResources();
    }

    // Waits for the path's picture; false when it did not come.
    bool waitReady(QSignalSpy& ready, const QString& path)
    {
        // Up to 200 waits of 50 ms, about ten seconds. A signal for another path ends a wait early
        // and so uses up a round.
        for (int round = 0; round < 200; ++round) {
            // The whole spy is searched, so a signal that came before this call counts as well.
            for (const QList<QVariant>& call : ready) {
                if (call.at(0).toString() == path)
                    return true;
            }
            ready.wait(50);
        }
        return false;
    }

    LookFolder folder;
    LookFileSdk sdk;
    // Declared last and so destroyed first: its tasks use the adapter and the files, which must
    // outlive them.
    LookThumbnailProvider provider{&sdk};
};

TEST_F(LookThumbnailProviderTest, ThePlaceholderComesFirstThenThePictureWithOneTaskOnly)
{
    const QString look = folder.writeLook("Warm.qvk4", qvk4Look());
    QSignalSpy ready(&provider, &LookThumbnailProvider::thumbnailReady);
    const QPixmap first = provider.thumbnail(look, kSize);
    EXPECT_EQ(first.size(), kSize);
    EXPECT_EQ(first.toImage().pixelColor(50, 30), QColor(60, 60, 60));
    EXPECT_TRUE(provider.isPending(look));
    // Asking again while the task is pending gives the placeholder once more and must not start a
    // second task.
    EXPECT_EQ(provider.thumbnail(look, kSize).toImage().pixelColor(10, 10), QColor(60, 60, 60));
    EXPECT_EQ(provider.startedRenderTasks(), 1);

    ASSERT_TRUE(waitReady(ready, look));
    EXPECT_FALSE(provider.isPending(look));
    const QImage picture = provider.thumbnail(look, kSize).toImage();
    EXPECT_EQ(picture.size(), kSize);
    EXPECT_NE(picture.pixelColor(50, 30), QColor(60, 60, 60));
    // Two far corners differ, so this is a rendered picture and not a flat fill.
    EXPECT_NE(picture.pixel(5, 5), picture.pixel(95, 60));
    EXPECT_EQ(provider.startedRenderTasks(), 1);
}

TEST_F(LookThumbnailProviderTest, AnUnreadableLookGetsTheBrokenPictureAndKeepsIt)
{
    // These 64 bytes are no look, so the adapter's load gives nothing.
    const QString bad = folder.writeBytes("Bad.zorv", QByteArray(64, 'x'));
    QSignalSpy ready(&provider, &LookThumbnailProvider::thumbnailReady);
    provider.thumbnail(bad, kSize);
    ASSERT_TRUE(waitReady(ready, bad));
    const QImage picture = provider.thumbnail(bad, kSize).toImage();
    EXPECT_EQ(picture, LookThumbnailProvider::brokenLookPicture(kSize).toImage());
    // Dark around, red inside the centred square of side 46.
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(60, 60, 60));
    // The square's left edge is (100 - 46) / 2 = 27 and its top (69 - 46) / 2 = 11.5, hence the
    // scan over x 27 to 72 and y 12 to 57. One red pixel is enough.
    bool red = false;
    for (int y = 12; y < 58 && !red; ++y)
        for (int x = 27; x < 73 && !red; ++x)
            red = picture.pixelColor(x, y).red() > 200 && picture.pixelColor(x, y).green() < 80;
    EXPECT_TRUE(red);
    // The failure is cached like a picture: the second request started no task.
    EXPECT_EQ(provider.startedRenderTasks(), 1);
}

// A file that changed is rendered again as it is now: one read while it was written becomes its look.
TEST_F(LookThumbnailProviderTest, AForgottenPictureIsRenderedAgainFromTheFileAsItIsNow)
{
    const QString look = folder.writeBytes("Late.qvk4", QByteArray(64, 'x'));
    QSignalSpy ready(&provider, &LookThumbnailProvider::thumbnailReady);
    provider.thumbnail(look, kSize);
    ASSERT_TRUE(waitReady(ready, look));
    const QImage broken = LookThumbnailProvider::brokenLookPicture(kSize).toImage();
    ASSERT_EQ(provider.thumbnail(look, kSize).toImage(), broken);

    folder.writeLook("Late.qvk4", qvk4Look());
    // Without this the cached broken picture would be returned, whatever the file now holds.
    provider.forget(look);
    // The first render's signal for the same path would otherwise end the next wait at once.
    ready.clear();
    EXPECT_EQ(provider.thumbnail(look, kSize).toImage().pixelColor(50, 30), QColor(60, 60, 60));
    ASSERT_TRUE(waitReady(ready, look));
    const QImage picture = provider.thumbnail(look, kSize).toImage();
    EXPECT_NE(picture, broken);
    EXPECT_NE(picture.pixel(5, 5), picture.pixel(95, 60));
}

TEST_F(LookThumbnailProviderTest, EmptyPathsAndEmptySizesGiveNothing)
{
    EXPECT_TRUE(provider.thumbnail(QString(), kSize).isNull());
    // The file is real, so only the size can be the reason for the null pictures below.
    const QString look = folder.writeLook("Warm.qvk4", qvk4Look());
    EXPECT_TRUE(provider.thumbnail(look, QSize(0, 69)).isNull());
    EXPECT_TRUE(provider.thumbnail(look, QSize(100, -1)).isNull());
    EXPECT_EQ(provider.startedRenderTasks(), 0);
}

// Whether the file is there is learnt by its task, off the GUI thread: a missing file ends with nothing
// (the proxy's grey), not the broken-look picture, and is not asked for again.
TEST_F(LookThumbnailProviderTest, AMissingFileGivesNothingOnceItsTaskFoundItGone)
{
    const QString missing = folder.file("missing.qvk4");
    QSignalSpy ready(&provider, &LookThumbnailProvider::thumbnailReady);
    EXPECT_EQ(provider.thumbnail(missing, kSize).toImage().pixelColor(10, 10), QColor(60, 60, 60));
    ASSERT_TRUE(waitReady(ready, missing));
    EXPECT_TRUE(provider.thumbnail(missing, kSize).isNull());
    EXPECT_EQ(provider.startedRenderTasks(), 1);
}

TEST_F(LookThumbnailProviderTest, TheOldestPathIsRenderedAgainAfterAHundredOthers)
{
    // Files that render to nothing are quick: each gets the broken picture.
    const QString oldest = folder.writeBytes("oldest.txt", "x");
    QSignalSpy ready(&provider, &LookThumbnailProvider::thumbnailReady);
    provider.thumbnail(oldest, kSize);
    ASSERT_TRUE(waitReady(ready, oldest));
    QString last;
    // Together with the oldest path this makes one more than the cache holds, which pushes the
    // oldest out.
    for (int i = 0; i < LookThumbnailProvider::kCacheSize; ++i) {
        last = folder.writeBytes(QStringLiteral("other%1.txt").arg(i), "x");
        provider.thumbnail(last, kSize);
    }
    ASSERT_TRUE(waitReady(ready, last));
    const int started = provider.startedRenderTasks();
    EXPECT_EQ(started, 1 + LookThumbnailProvider::kCacheSize);
    provider.thumbnail(oldest, kSize);
    // The extra task shows that the picture was gone; a cached one would leave the count as it
    // was.
    EXPECT_EQ(provider.startedRenderTasks(), started + 1);
    EXPECT_TRUE(provider.isPending(oldest));
}

TEST_F(LookThumbnailProviderTest, ADeviceChangeKeepsTheCachedPictures)
{
    const QString look = folder.writeLook("Film.zorv", zorvLook());
    QSignalSpy ready(&provider, &LookThumbnailProvider::thumbnailReady);
    provider.thumbnail(look, kSize);
    ASSERT_TRUE(waitReady(ready, look));
    const QImage before = provider.thumbnail(look, kSize).toImage();
    // The picture must stay the same and the task count at 1, so the change neither clears the
    // cache nor renders again.
    provider.setRenderDevice(GpuDevice::cpu());
    EXPECT_EQ(provider.thumbnail(look, kSize).toImage(), before);
    EXPECT_EQ(provider.startedRenderTasks(), 1);
}

TEST_F(LookThumbnailProviderTest, ItsOwnPoolUsesAtMostHalfTheCores)
{
    EXPECT_GE(provider.maxThreadCount(), 1);
    // Half of one core rounds down to 0, so the limit is at least 1; eight cores allow 4.
    EXPECT_LE(provider.maxThreadCount(), std::max(1, QThread::idealThreadCount() / 2));
}

TEST_F(LookThumbnailProviderTest, DestructionWaitsForItsTasksAndNotForOtherPoolWork)
{
    std::atomic<bool> release{false};
    // Keeps the global pool busy until release is set, which happens only after the provider is
    // gone. A destructor that waited for this pool would hang the test.
    QThreadPool::globalInstance()->start([&release] {
        while (!release)
            QThread::msleep(5);
    });
    {
        LookThumbnailProvider shortLived(&sdk);
        // Four different paths, so that four tasks are asked for just before the provider is
        // destroyed.
        for (int i = 0; i < 4; ++i)
            shortLived.thumbnail(folder.writeLook(QStringLiteral("L%1.qvk4").arg(i), qvk4Look()), kSize);
    }
    // Reached while the global pool still runs the other task.
    release = true;
    // The task reads release by reference, so it must end before this function does.
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
