/*
 * Checks the dialog that lists the keyboard shortcuts, first through its data and then through the
 * built widget. One test pins the order, wording and key text of what shortcutEntries() returns;
 * the other expects the dialog's grid to show those same pairs row by row. A reworded entry
 * therefore needs a change in the first test alone, while an added or removed one also changes the
 * row counts in the second.
 */
#include "StyleSupport.h"

#include "Presentation/Dialogs/ShortcutsDialog.h"
#include "Utils/UiHelpers.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class ShortcutsDialogTest : public ::testing::Test {
protected:
    // Qt allows no widget without a QApplication, so this has to run before a test body builds the
    // dialog.
    void SetUp() override { ensureStyledApplication(); }
};

TEST_F(ShortcutsDialogTest, ListsTheSeventeenShortcutsInTheirPlatformForm)
{
    const auto entries = shortcutEntries();
    const QStringList descriptions = {"Cycle the viewer focus modes",
                                      "Swap the dual-screen viewer and panel displays",
                                      "Toggle dual-screen mode on / off",
                                      "Toggle full screen on / off",
                                      "Play / Stop playback",
                                      "Previous frame",
                                      "Next frame",
                                      "Go to the first frame",
                                      "Go to the last frame",
                                      "Show framelines on / off",
                                      "Show the info overlay on / off",
                                      "False colour on / off",
                                      "Zebras on / off",
                                      "Pixel probe on / off",
                                      "Undo",
                                      "Redo",
                                      "Mute / unmute the sound"};
    // Must stop the test on a mismatch: the loop and the fixed indexes up to 16 below would read
    // past the end of a shorter list.
    ASSERT_EQ(entries.size(), descriptions.size());
    for (int i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].second, descriptions[i]);
    }
    EXPECT_EQ(entries[0].first, "Tab");
    // Compared in NativeText form because Qt spells modifiers differently per platform, with
    // symbols on macOS and words such as Ctrl+Shift+D elsewhere.
    EXPECT_EQ(entries[1].first, QKeySequence(Qt::SHIFT | Qt::Key_Tab).toString(QKeySequence::NativeText));
    EXPECT_EQ(entries[2].first, QKeySequence("Ctrl+Shift+D").toString(QKeySequence::NativeText));
    EXPECT_EQ(entries[3].first, fullScreenKey().toString(QKeySequence::NativeText));
    // Two empty strings would satisfy the comparison above, so a missing key has to be ruled out
    // separately.
    EXPECT_FALSE(entries[3].first.isEmpty());
    if (QKeySequence(QKeySequence::FullScreen).isEmpty()) {
        EXPECT_EQ(entries[3].first, "F11") << "F11 where the platform has no standard key";
    }
    EXPECT_EQ(entries[4].first, "Space");
    // The step and jump keys of the transport strip.
    EXPECT_EQ(entries[5].first, "Left");
    EXPECT_EQ(entries[6].first, "Right");
    EXPECT_EQ(entries[7].first, "Down");
    EXPECT_EQ(entries[8].first, "Up");
    // The viewer's overlay keys.
    EXPECT_EQ(entries[9].first, "F");
    EXPECT_EQ(entries[10].first, ".");
    EXPECT_EQ(entries[11].first, "C");
    EXPECT_EQ(entries[12].first, "Z");
    EXPECT_EQ(entries[13].first, "I");
    EXPECT_EQ(entries[14].first, QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText));
    // Guards against the same empty-equals-empty match, should the platform have no standard Undo
    // key.
    EXPECT_FALSE(entries[14].first.isEmpty());
    EXPECT_EQ(entries[15].first, QKeySequence(QKeySequence::Redo).toString(QKeySequence::NativeText));
    EXPECT_EQ(entries[16].first, "M");
}

TEST_F(ShortcutsDialogTest, TableIsBoldKeysBesideSelectableDescriptions)
{
    ShortcutsDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Keyboard Shortcuts");
    auto* grid = dialog.findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 17);
    EXPECT_EQ(grid->horizontalSpacing(), 24);
    EXPECT_EQ(grid->verticalSpacing(), 12);
    // Column 1 takes the spare width when the dialog is widened, so the descriptions grow and the
    // keys stay beside them.
    EXPECT_EQ(grid->columnStretch(1), 1);
    const auto entries = shortcutEntries();
    ASSERT_EQ(entries.size(), 17);
    for (int row = 0; row < 17; ++row) {
        auto* key = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        auto* text = qobject_cast<QLabel*>(grid->itemAtPosition(row, 1)->widget());
        // qobject_cast gives null for a widget that is not a QLabel; the test has to end here
        // before text() is called on it.
        ASSERT_NE(key, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(key->text(), entries[row].first);
        EXPECT_EQ(text->text(), entries[row].second);
        EXPECT_EQ(key->font().weight(), QFont::Bold);
        EXPECT_EQ(key->textInteractionFlags(), Qt::TextSelectableByMouse);
        EXPECT_EQ(text->textInteractionFlags(), Qt::TextSelectableByMouse);
        EXPECT_EQ(grid->itemAtPosition(row, 0)->alignment(), Qt::AlignTop);
    }
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Close);
    dialog.show();
    // Close carries Qt's reject role, so the click has to end the dialog as Rejected. show() is
    // used because exec() would block before the click.
    buttons->button(QDialogButtonBox::Close)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
