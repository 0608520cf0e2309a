/*
 * Exercises the attachment table's model without a view: files go in by path, and cells, check
 * states and attachment records are compared with what comes out. Real files are needed, because
 * the model takes sizes from disk and refuses paths that don't exist. By default a path gets one
 * row only. Radio mode adds the rule that one row is checked for as long as there are rows, so
 * removing rows can move the check.
 */
#include "AttachmentTestSupport.h"
#include "QtPrinters.h"

#include "Presentation/DropArea/DropFileTableModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class DropFileTableModelTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    Qt::CheckState checkState(int row) const
    {
        // The row must exist, since item() returns null otherwise. A cell with no check state
        // reads as 0, which is Qt::Unchecked.
        return Qt::CheckState(model.item(row, DropFileTableModel::FileColumn)->data(Qt::CheckStateRole).toInt());
    }
    QColor foreground(int row, int column) const
    {
        return model.item(row, column)->foreground().color();
    }

    TestHome home;
    // Takes its folder from home, which must therefore be declared before it.
    AttachmentFiles files{home.root()};
    DropFileTableModel model{nullptr};
};

struct SizeCase {
    qint64 bytes;
    const char* text;
};

TEST(DropFileTableModelFormatSize, OneDecimalUpToTerabytes)
{
    // The LL suffix makes the product 64 bits wide; 1024 to the fourth power doesn't fit in an
    // int.
    constexpr qint64 kTiB = 1024LL * 1024 * 1024 * 1024;
    // The unit is chosen before rounding: 1048575 bytes are one short of a megabyte, so they stay
    // in KB and 1023.999 prints as 1024.0. Terabytes are the last unit, so larger sizes just grow
    // the number, as in 2048.0 TB.
    const std::vector<SizeCase> cases = {
        {0, "0.0 B"},           {500, "500.0 B"},          {1023, "1023.0 B"},
        {1024, "1.0 KB"},       {1536, "1.5 KB"},          {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},    {5 * kTiB, "5.0 TB"},      {2048 * kTiB, "2048.0 TB"},
        {3LL << 30, "3.0 GB"},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(DropFileTableModel::formatSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST_F(DropFileTableModelTest, RowHoldsNamePathSizeAndMessage)
{
    const QString path = files.write("grade notes.txt", QByteArray(1536, 'x'));
    DropAreaAttachment attachment;
    attachment.path = path;
    attachment.size = 7; // the size comes from the file, not from the record
    attachment.message = "Not checked yet";
    model.addAttachment(attachment);

    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 5);
    const QStringList headers = {"File", "Size", "Option", "Message", "Remove"};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headers[column]);

    const QStandardItem* file = model.item(0, 0);
    EXPECT_EQ(file->text(), "grade notes.txt");
    // The cell shows only the file name. The full path and the raw byte count travel in two user
    // roles, where other code can read them without parsing text.
    EXPECT_EQ(file->data(Qt::UserRole).toString(), path);
    EXPECT_EQ(file->data(Qt::UserRole + 1).toLongLong(), 1536);
    EXPECT_EQ(file->toolTip(), path);
    EXPECT_FALSE(file->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(file->flags() & Qt::ItemIsUserCheckable);
    // 1536 / 1024 = 1.5, from the file's real length.
    EXPECT_EQ(model.item(0, 1)->text(), "1.5 KB");
    EXPECT_EQ(model.item(0, 2)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.item(0, 2)->text(), QString());
    EXPECT_EQ(model.item(0, 3)->text(), "Not checked yet");
    EXPECT_EQ(model.item(0, 3)->toolTip(), "Not checked yet");
    // A message that comes with the record gets the error colour.
    EXPECT_EQ(foreground(0, 3), QColor(255, 0, 0));
    EXPECT_FALSE(model.item(0, 4)->flags() & Qt::ItemIsEditable);
}

TEST_F(DropFileTableModelTest, MissingAndRepeatedPathsAddNoRow)
{
    const QString path = files.write("a.txt");
    // A path with no file behind it and an empty path are both ignored without a row.
    model.addFile(files.missing("gone.txt"));
    model.addFile(QString());
    EXPECT_EQ(model.rowCount(), 0);
    model.addFile(path);
    model.addFile(path);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(model.contains(path));
    // Paths are compared with case, so the upper case form counts as another file.
    EXPECT_FALSE(model.contains(path.toUpper()));

    // Turning uniqueness off lets the same path take a second row.
    model.setUniqueFiles(false);
    model.addFile(path);
    EXPECT_EQ(model.rowCount(), 2);
}

TEST_F(DropFileTableModelTest, AttachmentsReportNoSizeAndNoCheckWithoutRadioMode)
{
    model.addFile(files.write("one.txt", QByteArray(100, 'a')));
    model.addFile(files.write("two.json", "{}"));
    const QList<DropAreaAttachment> rows = model.attachments();
    ASSERT_EQ(rows.size(), 2);
    for (const DropAreaAttachment& row : rows) {
        // The records carry no size even though one.txt has 100 bytes; that number is found only
        // in the cells. The check is reported in radio mode alone.
        EXPECT_EQ(row.size, 0);
        EXPECT_FALSE(row.checked);
        EXPECT_EQ(row.message, QString());
    }
    EXPECT_EQ(rows[0].path, files.folder() + "/one.txt");
    EXPECT_EQ(rows[1].path, files.folder() + "/two.json");
}

TEST_F(DropFileTableModelTest, RadioModeKeepsOneRowChecked)
{
    model.setCheckable(true);
    const QString a = files.write("a.cube");
    const QString b = files.write("b.cube");
    const QString c = files.write("c.cube");
    model.addFile(a);
    model.addFile(b);
    model.addFile(c);
    EXPECT_TRUE(model.item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    // The first row added takes the check, and later rows arrive unchecked.
    EXPECT_EQ(checkState(0), Qt::Checked);
    EXPECT_EQ(checkState(1), Qt::Unchecked);
    EXPECT_EQ(checkState(2), Qt::Unchecked);

    model.removeFile(a); // the checked one: the first remaining row takes over
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(checkState(0), Qt::Checked);
    EXPECT_EQ(checkState(1), Qt::Unchecked);
    EXPECT_TRUE(model.attachments()[0].checked);
    EXPECT_FALSE(model.attachments()[1].checked);

    // The check is moved by hand from b to c, so this time the removed row isn't the checked one
    // and c has to keep its check.
    model.item(0, 0)->setCheckState(Qt::Unchecked);
    model.item(1, 0)->setCheckState(Qt::Checked);
    model.removeRowAt(0);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(checkState(0), Qt::Checked);
}

TEST_F(DropFileTableModelTest, RemovalIgnoresRowsAndPathsThatAreNotThere)
{
    model.addFile(files.write("a.txt"));
    // Qt emits this signal for each real removal, so a count of 0 proves that all four requests
    // were ignored.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // With one row only index 0 is valid; -1 and 1 lie just outside on either side.
    model.removeRowAt(-1);
    model.removeRowAt(1);
    model.removeFile(QString());
    model.removeFile(files.missing("b.txt"));
    EXPECT_EQ(removed.count(), 0);
    model.removeRowAt(0);
    EXPECT_EQ(model.rowCount(), 0);
    model.ensureOneChecked(); // nothing to check
}

TEST_F(DropFileTableModelTest, OptionItemsFillOnlyEmptyCells)
{
    model.addFile(files.write("a.cube"));
    // An empty option cell takes the first item of the list, and so does a row added later.
    model.setOptionItems({"Rec.709", "Rec.2020"});
    EXPECT_EQ(model.item(0, 2)->text(), "Rec.709");
    model.item(0, 2)->setText("Custom");
    model.addFile(files.write("b.cube"));
    EXPECT_EQ(model.item(1, 2)->text(), "Rec.709");
    // A new list doesn't touch filled cells. Custom stays although it was never an item, and
    // Rec.709 stays although the list no longer has it.
    model.setOptionItems({"P3"});
    EXPECT_EQ(model.item(0, 2)->text(), "Custom");
    EXPECT_EQ(model.item(1, 2)->text(), "Rec.709");
    EXPECT_EQ(model.attachments()[0].option.toString(), "Custom");
}

TEST_F(DropFileTableModelTest, FileMessageColoursAndDims)
{
    const QString a = files.write("a.txt");
    const QString b = files.write("b.txt");
    model.addFile(a);
    model.addFile(b);
    const QColor original = foreground(0, 0);

    // A path that matches no row changes nothing.
    model.setFileMessage(files.missing("other.txt"), "ignored", true);
    EXPECT_EQ(model.item(0, 3)->text(), QString());
    EXPECT_EQ(model.item(1, 3)->text(), QString());

    // The last argument picks the message colour: false gives orange for a warning, true gives red
    // for an error. The file and size cells of the same row are dimmed to a half transparent grey,
    // and other rows keep their colours.
    model.setFileMessage(a, "Careful", false);
    EXPECT_EQ(model.item(0, 3)->text(), "Careful");
    EXPECT_EQ(model.item(0, 3)->toolTip(), "Careful");
    EXPECT_EQ(foreground(0, 3), QColor(255, 127, 0));
    EXPECT_EQ(foreground(0, 0), QColor(222, 222, 222, 127));
    EXPECT_EQ(foreground(0, 1), QColor(222, 222, 222, 127));
    EXPECT_EQ(foreground(1, 0), original);

    model.setFileMessage(b, "Refused", true);
    EXPECT_EQ(foreground(1, 3), QColor(255, 0, 0));

    // An empty message clears the text; tool tip and colours stay.
    model.setFileMessage(a, QString(), true);
    EXPECT_EQ(model.item(0, 3)->text(), QString());
    EXPECT_EQ(model.item(0, 3)->toolTip(), "Careful");
    EXPECT_EQ(foreground(0, 3), QColor(255, 127, 0));
    EXPECT_EQ(model.attachments()[1].message, "Refused");
}

} // namespace
