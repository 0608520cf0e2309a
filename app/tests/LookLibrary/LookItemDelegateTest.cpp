/*
 * Checks how look files turn into information rows, painted rows, row heights, tool tips and
 * decorations. A test writes files into a LookFolder and has the delegate's look file reader load
 * them through LookFileSdk, which counts the loads per path. Readings arrive while events are
 * processed, so a test waits for isCurrent or for the expected value before it judges. The
 * delegate and the proxy then answer from what was read, which the load counts confirm. Small item
 * models carrying QFileSystemModel::FilePathRole stand in for the file system where only the
 * delegate is tested.
 */
#include "BoundaryTestSupport.h"
#include "LookLibraryTestSupport.h"

#include "Presentation/LookLibrary/LookFileFilterProxyModel.h"
#include "Presentation/LookLibrary/LookItemDelegate.h"
#include "Presentation/LookLibrary/LookThumbnailProvider.h"
#include "TestHome.h"
#include "Utils/FileChangeTracker.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>

#include "Utils/ColorSpaceText.h"

#include <gtest/gtest.h>

namespace {

using namespace LookLibraryTesting;
using Rows = LookItemDelegate::InfoRows;
using namespace DalvQt::Types;

QString shown(ColorSpace colorSpace)
{
    return colorSpaceDisplayName(colorSpace);
}

// Has the delegate's reader read the file, as a painted row would; false when the reading did not come.
bool readLook(LookItemDelegate& delegate, const QString& path)
{
    // read() only asks for the reading, and its result needs the event loop, so the rows must not
    // be checked before isCurrent holds.
    delegate.lookFileReader()->read(path);
    return BoundaryTesting::processEventsUntil([&] { return delegate.lookFileReader()->isCurrent(path); });
}

class LookItemDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    LookFolder folder;
    LookFileSdk sdk;
    // Declared after sdk, whose address it keeps, so it is built later and destroyed earlier.
    LookItemDelegate delegate{&sdk};
};

TEST_F(LookItemDelegateTest, InformationRowsFollowTheLookType)
{
    struct Case {
        const char* name;
        DalvLib::Sdk::LookDescriptor look;
        Rows expected;
    };
    // The file name less its last suffix is the look's name, so "Warm.v2.qvk4" gives "Warm.v2". A
    // custom look shows its SDR and HDR targets in place of source and target, and an empty LUT
    // name reads "None".
    const std::vector<Case> cases = {
        {"Custom.qvk4c", qvk4cLook("night-lut"),
            {{"Look", "Custom"}, {"CDL Parameter", "Yes"}, {"CMT - LUT Name", "night-lut"},
                {"SDR - Target Color Space", shown(Video_REC709)},
                {"HDR - Target Color Space", shown(Video_REC2100_PQ)}}},
        {"Warm.v2.qvk4", qvk4Look("warm-lut", false),
            {{"Look", "Warm.v2"}, {"CDL Parameter", "No"}, {"Source Color Space", shown(Tonra_WideGamut_V4)},
                {"Target Color Space", shown(Video_REC709)}, {"CMT - LUT Name", "warm-lut"}}},
        {"Plain.zorv", zorvLook(""),
            {{"Look", "Plain"}, {"CDL Parameter", "Yes"}, {"Source Color Space", shown(Tonra_WideGamut_V3)},
                {"Target Color Space", shown(Video_REC709)}, {"CMT - LUT Name", "None"}}},
    };
    for (const Case& c : cases) {
        const QString path = folder.writeLook(c.name, c.look);
        ASSERT_FALSE(path.isEmpty()) << c.name;
        ASSERT_TRUE(readLook(delegate, path)) << c.name;
        EXPECT_EQ(delegate.lookInfoRows(path), c.expected) << c.name;
    }
}

TEST_F(LookItemDelegateTest, ABrokenFileHasTheFiveDefaultRowsAndStaysBroken)
{
    // Thirty bytes of 'x' are no look, whatever the suffix says.
    const QString bad = folder.writeBytes("Bad.qvk4", QByteArray(30, 'x'));
    const Rows expected{{"Look", "-"}, {"CDL Parameter", "-"}, {"Source Color Space", "-"}, {"Target Color Space", "-"},
        {"3D LUT", "-"}};
    QtMessageCapture capture;
    ASSERT_TRUE(readLook(delegate, bad));
    EXPECT_EQ(delegate.lookInfoRows(bad), expected);
    EXPECT_TRUE(delegate.isBrokenLookFile(bad));
    // The rows and the broken state were both asked for, yet the file is reported once.
    EXPECT_EQ(capture.warnings().filter("Broken look file:").size(), 1);
    // Now a good look: still broken for this delegate.
    folder.writeLook("Bad.qvk4", qvk4Look());
    // Returns without a new load, as the count of 1 below shows: the reading already held still
    // counts as current.
    ASSERT_TRUE(readLook(delegate, bad));
    EXPECT_TRUE(delegate.isBrokenLookFile(bad));
    EXPECT_EQ(sdk.loads(bad), 1);
}

// A file read while it was still being written (unzip into the folder) shows broken until it is whole,
// then as the look it is; a file left alone is not read again.
TEST_F(LookItemDelegateTest, AFileReadWhileBeingWrittenIsReadAgainOnceWhole)
{
    const QString path = folder.writeLook("dup.qvk4", qvk4Look("dup-lut"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes of a valid look are kept, so that the same file can first be cut to its first half
    // and later be restored exactly.
    const QByteArray whole = file.readAll();
    file.close();
    folder.writeBytes("dup.qvk4", whole.left(whole.size() / 2));
    const QString other = folder.writeLook("Warm.qvk4", qvk4Look("warm-lut"));

    // Needed for the second reading. The test above leaves this call out, and its broken file
    // stays broken after being rewritten.
    delegate.followFileChanges();
    QStandardItemModel model;
    for (const QString& look : {path, other}) {
        auto* item = new QStandardItem(QFileInfo(look).fileName());
        // The delegate takes the path from this role, so a plain item model serves in place of a
        // file system model.
        item->setData(look, QFileSystemModel::FilePathRole);
        model.appendRow(item);
    }
    QImage canvas(640, 100, QImage::Format_ARGB32);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 640, 100);
    // Nothing here calls read(): painting a row is what makes the delegate ask for its file, as in
    // a view.
    const auto paintRows = [&] {
        QPainter painter(&canvas);
        for (int row = 0; row < model.rowCount(); ++row)
            delegate.paint(&painter, option, model.index(row, 0));
    };
    QtMessageCapture capture;
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        paintRows();
        return delegate.lookFileReader()->isCurrent(path) && delegate.lookFileReader()->isCurrent(other);
    }));
    paintRows();
    EXPECT_TRUE(delegate.isBrokenLookFile(path));
    EXPECT_EQ(delegate.lookInfoRows(path).last().second, "-");
    // Taken before the other file changes, so the final comparison shows that only the rewritten
    // file was loaded again.
    const int otherLoads = sdk.loads(other);

    folder.writeBytes("dup.qvk4", whole);
    // Paints on every pass, since the new content is noticed and read in the background and the
    // broken state clears some time after the write.
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        paintRows();
        return !delegate.isBrokenLookFile(path);
    }));
    EXPECT_EQ(delegate.lookInfoRows(path).last().second, "dup-lut");
    EXPECT_EQ(delegate.lookInfoRows(other).last().second, "warm-lut");
    EXPECT_EQ(sdk.loads(other), otherLoads);
}

// Rows painted over and over, through several checks of their file, read the look once and never on the
// GUI thread; the look rewritten (a new size and time) is read again and shown with its new values.
TEST_F(LookItemDelegateTest, ALookIsReadOncePerStampOffTheGuiThreadAndAgainWhenItChanges)
{
    const QString path = folder.writeLook("Warm.qvk4", qvk4Look("first-lut"));
    delegate.followFileChanges();
    QStandardItemModel model;
    auto* item = new QStandardItem("Warm.qvk4");
    item->setData(path, QFileSystemModel::FilePathRole);
    model.appendRow(item);
    QImage canvas(640, 100, QImage::Format_ARGB32);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 640, 100);
    const auto paintRow = [&] {
        QPainter painter(&canvas);
        delegate.paint(&painter, option, model.index(0, 0));
        // A view asks for the size as well as painting, so both ways into the delegate must share
        // the one reading.
        delegate.sizeHint(option, model.index(0, 0));
    };
    // The LUT name is the last row of an ordinary look, so this is enough to tell the two versions
    // apart.
    const auto lutShown = [&] { return delegate.lookInfoRows(path).last().second; };
    QSignalSpy checked(delegate.changeTracker(), &FileChangeTracker::checked);
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        paintRow();
        // Waits for two checks of the file as well as for the name: a delegate that read again at
        // each check would have more than one load by then.
        return checked.size() >= 2 && lutShown() == "first-lut";
    }));
    EXPECT_EQ(sdk.loads(path), 1);

    // The longer LUT name changes the file's size too, so the change shows even if both writes get
    // the same file time.
    folder.writeLook("Warm.qvk4", qvk4Look("second-and-longer-lut"));
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        paintRow();
        return lutShown() == "second-and-longer-lut";
    }));
    // Only checks made after the second version was shown should count. Two more of them must
    // leave the total at two loads, one for each version.
    checked.clear();
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        paintRow();
        return checked.size() >= 2;
    }));
    EXPECT_EQ(sdk.loads(path), 2);
    EXPECT_EQ(sdk.loadsOnGuiThread(), 0);
}

TEST_F(LookItemDelegateTest, LookRowsAreTallInPreviewModeOnlyFoldersNever)
{
    const QString look = folder.writeLook("Warm.qvk4", qvk4Look());
    // A folder whose name ends like a look file, so the suffix alone must not make its row tall.
    const QString sub = folder.makeFolder("sub.qvk4");
    QStandardItemModel model;
    auto* lookItem = new QStandardItem("Warm.qvk4");
    lookItem->setData(look, QFileSystemModel::FilePathRole);
    auto* folderItem = new QStandardItem("sub.qvk4");
    folderItem->setData(sub, QFileSystemModel::FilePathRole);
    model.appendRow(lookItem);
    model.appendRow(folderItem);
    QStyleOptionViewItem option;
    // The height of 20 differs from the expected 100, so the size hint can't pass by returning the
    // option's own size.
    option.rect = QRect(0, 0, 640, 20);
    ASSERT_TRUE(readLook(delegate, look));
    ASSERT_TRUE(readLook(delegate, sub));
    EXPECT_EQ(delegate.sizeHint(option, model.index(0, 0)), QSize(640, 100));
    EXPECT_NE(delegate.sizeHint(option, model.index(1, 0)).height(), 100);
    delegate.setPreviewMode(false);
    EXPECT_NE(delegate.sizeHint(option, model.index(0, 0)).height(), 100);
}

// With a large font in a narrow panel every value wraps whole onto lines of its own and every line
// still lies inside the look's own row.
TEST_F(LookItemDelegateTest, InformationRowsFitTheirRowAndLongValuesWrap)
{
    const QString look = folder.writeLook("Warm.qvk4", qvk4Look());
    QStandardItemModel model;
    auto* item = new QStandardItem("Warm.qvk4");
    item->setData(look, QFileSystemModel::FilePathRole);
    model.appendRow(item);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 260, 20);
    option.font = QFont();
    option.font.setPointSizeF(16.0);
    QFont info = option.font;
    // The information is drawn one point smaller than the row's font, 15 for 16; the heights below
    // are worked out with this font.
    info.setPointSizeF(15.0);
    ASSERT_TRUE(readLook(delegate, look));
    const int rows = static_cast<int>(delegate.lookInfoRows(look).size());
    ASSERT_GE(rows, 5);
    const QSize size = delegate.sizeHint(option, model.index(0, 0));
    // 16 pixels of margin plus the font height and 2 pixels for each line. With a font height of
    // 20, five rows need at least 16 + 5 * 22 = 126.
    EXPECT_GE(size.height(), 16 + rows * (QFontMetrics(info).height() + 2));
    const QList<QStringList> lines = delegate.infoValueLines(look, option.font, 260);
    int lineCount = 0;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        // Joined without a separator, the lines must give back the whole value, so wrapping may
        // drop nothing, not even a space at a break.
        EXPECT_EQ(lines[k].join(QString()), delegate.lookInfoRows(look)[k].second);
        lineCount += static_cast<int>(lines[k].size());
    }
    EXPECT_GT(lineCount, rows);
    // So narrow that the values go under their labels, one line each for the labels.
    ASSERT_TRUE(delegate.infoValueArea(look, option.font, 260).underLabels);
    // Under the labels, a row costs one label line plus its value lines. Five rows with seven
    // value lines and a font height of 20 make 16 + 12 * 22 = 280; the height never falls below
    // 100.
    EXPECT_EQ(size.height(), std::max(100, 16 + (lineCount + rows) * (QFontMetrics(info).height() + 2)));

    // The painted text stays inside the row: the last pixel row below the information is untouched.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    option.rect = image.rect();
    option.palette.setColor(QPalette::Text, Qt::black);
    // Both text roles are black, so secondary text counts as dark in the scan too.
    option.palette.setColor(QPalette::PlaceholderText, Qt::black);
    {
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
    }
    // Rows are scanned downwards from x = 116, right of the thumbnail, so the last dark pixel
    // found is the lowest. It stays -1 when no text was painted, which the first check catches.
    int lowest = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 116; x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() < 128)
                lowest = y;
    EXPECT_GT(lowest, 0);
    // Text cut off by the lower edge would reach the last pixel row.
    EXPECT_LT(lowest, image.height() - 1);
}

// Paints one row of 320 x 100, once its file was read, and says whether any clearly red pixel lies right
// of the thumbnail box.
bool paintsRedText(LookItemDelegate& delegate, const QString& path)
{
    QStandardItemModel model;
    auto* item = new QStandardItem(QFileInfo(path).fileName());
    item->setData(path, QFileSystemModel::FilePathRole);
    model.appendRow(item);
    QImage image(320, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.font = QFont();
    option.palette.setColor(QPalette::Text, Qt::black);
    const auto paintRow = [&] {
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
    };
    // This paint only sets off the reading. What it drew is wiped before the second paint, so the
    // colours judged are those of a file already read.
    paintRow();
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return delegate.lookFileReader()->isCurrent(path); }));
    image.fill(Qt::white);
    paintRow();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 116; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pure red (255, 0, 0) passes. Black text fails on its red value, and a pale edge
            // pixel such as (255, 128, 128) fails on green and blue.
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                return true;
        }
    return false;
}

TEST_F(LookItemDelegateTest, ABrokenFileIsPaintedInRedAGoodOneIsNot)
{
    EXPECT_TRUE(paintsRedText(delegate, folder.writeBytes("Bad.zorv", QByteArray(30, 'x'))));
    EXPECT_FALSE(paintsRedText(delegate, folder.writeLook("Good.zorv", zorvLook())));
}

class LookFileFilterProxyModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // Both files exist before the model gets its root path, so its first listing of the folder
        // holds them.
        look = folder.writeLook("Warm.qvk4", qvk4Look("warm-lut"));
        bad = folder.writeBytes("Bad.qvk4", QByteArray(30, 'x'));
        recordLoadedFolders(&files);
        files.setRootPath(folder.path());
        files.setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
        proxy.setSourceModel(&files);
        // QFileSystemModel lists folders in the background; until it is done the proxy may have no
        // rows for the files.
        ASSERT_TRUE(waitUntilLoaded(&files, folder.path()));
    }

    QModelIndex indexOf(const QString& path) const { return proxy.mapFromSource(files.index(path)); }

    LookFolder folder;
    LookFileSdk sdk;
    QFileSystemModel files;
    LookFileFilterProxyModel proxy{&sdk};
    QString look, bad;
};

// A tool tip is what the look file reader read of the look: none before, nothing read for it by the
// proxy, and each file read once, a broken one too.
TEST_F(LookFileFilterProxyModelTest, ToolTipsAreTheLookAsReadOnce)
{
    LookItemDelegate delegate(&sdk);
    // The proxy shares the delegate's reader, so a tool tip can appear without a load of its own.
    proxy.setLookFileReader(delegate.lookFileReader());
    EXPECT_EQ(indexOf(look).data(Qt::ToolTipRole).toString(), QString());
    EXPECT_EQ(sdk.loads(look), 0);
    ASSERT_TRUE(readLook(delegate, look));
    const QString text
        = "Source: " + shown(Tonra_WideGamut_V4) + "\nTarget: " + shown(Video_REC709) + "\nCDL: Yes\n3D LUT: warm-lut";
    EXPECT_EQ(indexOf(look).data(Qt::ToolTipRole).toString(), text);
    // The file now holds another look, but with no new reading the tool tip keeps the old text and
    // the load count stays at 1.
    folder.writeLook("Warm.qvk4", zorvLook());
    EXPECT_EQ(indexOf(look).data(Qt::ToolTipRole).toString(), text);
    EXPECT_EQ(sdk.loads(look), 1);

    ASSERT_TRUE(readLook(delegate, bad));
    EXPECT_EQ(indexOf(bad).data(Qt::ToolTipRole).toString(), QString());
    // Asked a second time because an empty tool tip could tempt the proxy to load the broken file
    // again.
    indexOf(bad).data(Qt::ToolTipRole);
    EXPECT_EQ(sdk.loads(bad), 1);
}

TEST_F(LookFileFilterProxyModelTest, TheDecorationIsTheThumbnailInPreviewModeAndTheIconInListMode)
{
    // With no thumbnail provider set, preview mode gives a plain pixmap in the colour of Qt::gray.
    const QVariant grey = indexOf(look).data(Qt::DecorationRole);
    ASSERT_TRUE(grey.canConvert<QPixmap>());
    const QImage greyImage = grey.value<QPixmap>().toImage();
    EXPECT_EQ(greyImage.size(), QSize(100, 69));
    EXPECT_EQ(greyImage.pixelColor(10, 10), QColor(0xa0, 0xa0, 0xa4));

    LookThumbnailProvider provider(&sdk);
    proxy.setThumbnailProvider(&provider);
    // Set up before the decoration is first asked for, since that request starts the thumbnail and
    // dataChanged announces it.
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    // The first answer comes at once as a dark placeholder; the thumbnail follows later.
    EXPECT_EQ(indexOf(look).data(Qt::DecorationRole).value<QPixmap>().toImage().pixelColor(10, 10), QColor(60, 60, 60));
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(changed[0].at(0).toModelIndex(), indexOf(look));
    // Only the decoration is reported as changed, so views need not fetch the row's other data
    // again.
    EXPECT_EQ(changed[0].at(2).value<QList<int>>(), QList<int>{Qt::DecorationRole});

    proxy.setPreviewMode(false);
    EXPECT_EQ(indexOf(look).data(Qt::DecorationRole).userType(), QMetaType::QIcon);
    EXPECT_EQ(proxy.lookFilePath(indexOf(look)), QFileInfo(look).absoluteFilePath());
    // An invalid index gives an empty path.
    EXPECT_EQ(proxy.lookFilePath(QModelIndex()), QString());
}

} // namespace
