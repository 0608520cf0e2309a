/*
 * Tests the attachment table as a user meets it: a shown view gets synthetic drag and mouse
 * events, and the outcome is read from its model, its delegates and its painted pixels. Dropped
 * paths are only announced by the view, while rows come in through addFile. Column 0 has a radio
 * delegate in single selection mode only, column 2 a combo box and column 4 a remove icon. Events
 * go to the viewport, where item views receive them and whose coordinates the cell rectangles use.
 * Some tests call a delegate directly to check cases the view wouldn't pass on.
 */
#include "AttachmentTestSupport.h"
#include "QtPrinters.h"
#include "StyleSupport.h"

#include "Presentation/DropArea/ComboBoxDelegate.h"
#include "Presentation/DropArea/DeleteButtonDelegate.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/DropArea/DropTableView.h"
#include "Presentation/DropArea/RadioButtonDelegate.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

class DropTableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        view = std::make_unique<DropTableView>(nullptr);
        view->resize(600, 300);
        view->show();
        model = view->fileModel();
        // Cell rectangles and grabbed pixels need a window that has been laid out and put on
        // screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // The result is in viewport coordinates, as mouse() expects.
    QRect cell(int row, int column) const { return view->visualRect(model->index(row, column)); }
    Qt::CheckState checkState(int row) const
    {
        return Qt::CheckState(model->index(row, 0).data(Qt::CheckStateRole).toInt());
    }
    void addFiles(int count)
    {
        // The numbered names keep the paths distinct, since the model refuses repeats. A second
        // call would start again at lut0.cube.
        for (int i = 0; i < count; ++i)
            model->addFile(files.write(QStringLiteral("lut%1.cube").arg(i)));
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        // Qt tells the button that changed from the buttons still down: a press counts its own
        // button as held, a release no longer does, and a move here has neither.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    TestHome home;
    AttachmentFiles files{home.root()};
    std::unique_ptr<DropTableView> view;
    DropFileTableModel* model = nullptr;
};

TEST_F(DropTableViewTest, ConstructionSettings)
{
    EXPECT_EQ(view->dragDropMode(), QAbstractItemView::DropOnly);
    EXPECT_TRUE(view->acceptDrops());
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(view->hasMouseTracking());
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                                        QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    EXPECT_EQ(view->palette().color(QPalette::Inactive, QPalette::Base), QColor(40, 40, 40));
    EXPECT_TRUE(view->horizontalHeader()->isHidden());
    EXPECT_TRUE(view->verticalHeader()->isHidden());
    EXPECT_FALSE(view->showGrid());
    EXPECT_EQ(view->property("checkboxAsRadio").toBool(), false);
    // Without single selection the first column has no delegate of its own and is drawn by the
    // view's default one.
    EXPECT_EQ(view->itemDelegateForColumn(0), nullptr);
    EXPECT_NE(qobject_cast<ComboBoxDelegate*>(view->itemDelegateForColumn(2)), nullptr);
    EXPECT_NE(qobject_cast<DeleteButtonDelegate*>(view->itemDelegateForColumn(4)), nullptr);
    EXPECT_EQ(view->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // Rows are a little taller than a combo box so that the option editor fits. The height is
    // worked out here as well, because the hint depends on style and font.
    EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), QComboBox().sizeHint().height() + 2);
    const QHeaderView::ResizeMode modes[] = {QHeaderView::Stretch, QHeaderView::ResizeToContents, QHeaderView::Stretch,
                                             QHeaderView::Stretch, QHeaderView::ResizeToContents};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(column), modes[column]) << column;

    // A fixed width only holds in Fixed mode; a stretched section would be resized by the header
    // again. The call therefore changes the mode along with the width.
    view->setOptionColumnWidth(90);
    EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(2), QHeaderView::Fixed);
    EXPECT_EQ(view->columnWidth(2), 90);
    view->setSizeColumnHidden(true);
    view->setMessageColumnHidden(true);
    EXPECT_TRUE(view->isColumnHidden(1));
    EXPECT_TRUE(view->isColumnHidden(3));
    // Checked before its own setter runs, to show that hiding the size and message columns leaves
    // this one alone.
    EXPECT_FALSE(view->isColumnHidden(2));
    view->setOptionColumnHidden(true);
    view->setRemoveColumnHidden(true);
    EXPECT_TRUE(view->isColumnHidden(2));
    EXPECT_TRUE(view->isColumnHidden(4));
}

TEST_F(DropTableViewTest, DroppedFilesAreAnnouncedNotAdded)
{
    const QStringList paths = {files.write("a.txt"), files.write("b.txt"), files.write("c.txt")};
    // The events keep only a pointer to this data, so it must outlive both of them.
    const std::unique_ptr<QMimeData> data = fileUrls(paths);
    QSignalSpy dropped(view.get(), &DropTableView::filesDropped);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    // One drop gives one signal that carries all three paths.
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped[0][0].toStringList(), paths);
    // Adding rows is left to whoever receives the signal, which can apply a limit first.
    EXPECT_EQ(model->rowCount(), 0);

    QMimeData text;
    text.setText("words");
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(DropTableViewTest, RadioModeMakesAClickedRowTheOnlyCheckedOne)
{
    // Set before any file is added, so that the first row gets its check on arrival.
    view->setSingleSelection(true);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_NE(qobject_cast<RadioButtonDelegate*>(view->itemDelegateForColumn(0)), nullptr);
    EXPECT_TRUE(view->property("checkboxAsRadio").toBool());
    addFiles(3);
    EXPECT_EQ(checkState(0), Qt::Checked);

    // The check moves on the release; the press makes it a complete click. Row 0 loses its check
    // as row 2 gains one.
    mouse(QEvent::MouseButtonPress, cell(2, 0).center());
    mouse(QEvent::MouseButtonRelease, cell(2, 0).center());
    EXPECT_EQ(checkState(0), Qt::Unchecked);
    EXPECT_EQ(checkState(1), Qt::Unchecked);
    EXPECT_EQ(checkState(2), Qt::Checked);

    // Clicking the checked row again keeps it checked.
    mouse(QEvent::MouseButtonPress, cell(2, 0).center());
    mouse(QEvent::MouseButtonRelease, cell(2, 0).center());
    EXPECT_EQ(checkState(2), Qt::Checked);

    // Removing the checked row hands the check to row 0.
    model->removeRowAt(2);
    EXPECT_EQ(checkState(0), Qt::Checked);

    // Switching back takes the delegate away and restores extended selection, so the mode can be
    // changed at run time.
    view->setSingleSelection(false);
    EXPECT_EQ(view->itemDelegateForColumn(0), nullptr);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(view->property("checkboxAsRadio").toBool());
}

TEST_F(DropTableViewTest, RadioDelegateIgnoresAnythingButAReleaseInsideTheCell)
{
    addFiles(2);
    // A separate delegate, called directly, lets the test pass events and arguments that the view
    // wouldn't produce.
    RadioButtonDelegate delegate(nullptr);
    QStyleOptionViewItem option;
    // The cell spans y from 0 to 19, so the release at (5, 5) is inside and the one at (5, 40)
    // lies below it.
    option.rect = QRect(0, 0, 100, 20);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent outside(QEvent::MouseButtonRelease, QPointF(5, 40), QPointF(5, 40), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QMouseEvent inside(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
    const QModelIndex second = model->index(1, 0);
    EXPECT_FALSE(delegate.editorEvent(&press, model, option, second));
    EXPECT_FALSE(delegate.editorEvent(&outside, model, option, second));
    // Even a well placed release is refused when there is no model to change.
    EXPECT_FALSE(delegate.editorEvent(&inside, nullptr, option, second));
    // True means that the event was used. The row comes from the index; the rectangle is made up
    // and only decides whether the release counts as inside.
    EXPECT_TRUE(delegate.editorEvent(&inside, model, option, second));
    EXPECT_EQ(checkState(0), Qt::Unchecked);
    EXPECT_EQ(checkState(1), Qt::Checked);
}

TEST_F(DropTableViewTest, OptionEditorOffersTheItemsWithDisabledOnesGreyed)
{
    view->setOptionItems({"Rec.709", "Rec.2020", "P3"}, {"Rec.2020"});
    // Added through the view and not the model, because the view's addFile also opens the editor
    // that is fetched below.
    view->addFile(files.write("a.cube"));
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->item(0, 2)->text(), "Rec.709");
    auto* editor = qobject_cast<QComboBox*>(view->indexWidget(model->index(0, 2)));
    ASSERT_NE(editor, nullptr) << "addFile opens the Option editor";
    ASSERT_EQ(editor->count(), 3);
    EXPECT_EQ(editor->currentText(), "Rec.709");
    // A combo box uses a QStandardItemModel unless it is given another, and its items show which
    // entries can be chosen.
    const auto* entries = qobject_cast<QStandardItemModel*>(editor->model());
    ASSERT_NE(entries, nullptr);
    EXPECT_TRUE(entries->item(0)->isEnabled());
    EXPECT_FALSE(entries->item(1)->isEnabled());
    EXPECT_TRUE(entries->item(2)->isEnabled());
    EXPECT_EQ(editor->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(editor->hasFrame());

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // Choosing an entry writes the cell at once; the editor doesn't have to close first.
    editor->setCurrentIndex(2);
    EXPECT_EQ(model->item(0, 2)->text(), "P3");
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(view->attachments()[0].option.toString(), "P3");
}

TEST_F(DropTableViewTest, ComboEditorShowsTheCellsTextOrKeepsItsEntry)
{
    ComboBoxDelegate delegate(nullptr);
    delegate.setItems({"A", "B", "C"});
    addFiles(1);
    const QModelIndex option = model->index(0, 2);
    QWidget parent;
    // The editor has both a parent and this owner. It is declared after the parent and so
    // destroyed first, which takes it off the parent's list of children and avoids a second
    // delete.
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), option));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    model->setData(option, "C");
    delegate.setEditorData(combo, option);
    EXPECT_EQ(combo->currentText(), "C");
    model->setData(option, "c"); // case matters: no entry, the editor keeps C
    delegate.setEditorData(combo, option);
    EXPECT_EQ(combo->currentText(), "C");
    // Entry 1 is B, and setModelData writes the text of the current entry, not its position.
    combo->setCurrentIndex(1);
    delegate.setModelData(combo, model, option);
    EXPECT_EQ(option.data().toString(), "B");

    QStyleOptionViewItem sizing;
    // The given rectangle is only 10 pixels high, yet the hint follows the height of a combo box.
    sizing.rect = QRect(0, 0, 80, 10);
    EXPECT_EQ(delegate.sizeHint(sizing, option).height(), QComboBox().sizeHint().height() + 4);
}

TEST_F(DropTableViewTest, RemoveIconHighlightsUnderTheMouseAndRemovesOnRelease)
{
    addFiles(2);
    const QRect removeCell = cell(1, 4);
    const QRect icon = DeleteButtonDelegate::iconRect(removeCell);
    // The icon is a 12 pixel square centred in its cell. In a cell 40 pixels wide it starts (40 -
    // 12) / 2 = 14 pixels from the left edge.
    EXPECT_EQ(icon.width(), 12);
    EXPECT_EQ(icon.left(), removeCell.left() + (removeCell.width() - 12) / 2);
    EXPECT_EQ(icon.top(), removeCell.top() + (removeCell.height() - 12) / 2);

    // The backdrop is a half transparent grey over the table's base colour, so each channel comes
    // out at about (150 * 127 + 40 * 128) / 255 = 95.
    const QColor hover = blended(QColor(150, 150, 150, 127), QColor(40, 40, 40));
    // Grabs the viewport anew on each call, so every check sees the current hover state.
    const auto pixelAtIconCorner = [&] {
        QImage image = grabWidget(*view->viewport());
        return image.pixelColor(icon.topLeft());
    };
    EXPECT_FALSE(near(pixelAtIconCorner(), hover)) << pixelName(grabWidget(*view->viewport()), icon.left(), icon.top()).toStdString();
    mouse(QEvent::MouseMove, icon.center());
    EXPECT_TRUE(near(pixelAtIconCorner(), hover)) << colourName(pixelAtIconCorner()).toStdString();
    mouse(QEvent::MouseMove, QPoint(removeCell.left() + 1, removeCell.top() + 1)); // off the icon, same cell
    EXPECT_FALSE(near(pixelAtIconCorner(), hover));

    // Leaving the cell clears the backdrop too: into another column, or out of the table.
    mouse(QEvent::MouseMove, icon.center());
    ASSERT_TRUE(near(pixelAtIconCorner(), hover));
    mouse(QEvent::MouseMove, cell(1, 3).center());
    EXPECT_FALSE(near(pixelAtIconCorner(), hover));
    mouse(QEvent::MouseMove, icon.center());
    ASSERT_TRUE(near(pixelAtIconCorner(), hover));
    // Qt sends this to the viewport when the pointer leaves it, and no mouse move follows that
    // could clear the hover.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    EXPECT_FALSE(near(pixelAtIconCorner(), hover));
    auto* delegate = qobject_cast<DeleteButtonDelegate*>(view->itemDelegateForColumn(4));
    // The leave has just cleared the hover, so it is set again before the delegate is called
    // directly.
    mouse(QEvent::MouseMove, icon.center());
    QStyleOptionViewItem option;
    option.rect = removeCell;
    // The delegate compares the index with the hovered cell, so a late leave from row 0 can't
    // clear the backdrop in row 1. The same event with the index of row 1 does.
    delegate->editorEvent(&leave, model, option, model->index(0, 4)); // not the hovered cell
    EXPECT_TRUE(near(pixelAtIconCorner(), hover));
    delegate->editorEvent(&leave, model, option, model->index(1, 4));
    EXPECT_FALSE(near(pixelAtIconCorner(), hover));

    // The path of row 0 is noted beforehand to prove that the row under the icon was removed and
    // not the other one.
    const QString kept = model->index(0, 0).data(Qt::UserRole).toString();
    mouse(QEvent::MouseButtonPress, icon.center());
    mouse(QEvent::MouseButtonRelease, icon.center());
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data(Qt::UserRole).toString(), kept);
}

} // namespace
