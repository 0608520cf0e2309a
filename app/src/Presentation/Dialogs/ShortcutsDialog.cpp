#include "Presentation/Dialogs/ShortcutsDialog.h"

#include "Utils/UiHelpers.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kColumnSpacing = 24;
constexpr int kRowSpacing = 12;
constexpr int kSpacingAboveButtons = 16;

QString nativeText(const QKeySequence& sequence) { return sequence.toString(QKeySequence::NativeText); }

} // namespace

QList<QPair<QString, QString>> shortcutEntries()
{
    return {
        {nativeText(QKeySequence(Qt::Key_Tab)), QObject::tr("Cycle the viewer focus modes")},
        {nativeText(QKeySequence(Qt::SHIFT | Qt::Key_Tab)), QObject::tr("Swap the dual-screen viewer and panel displays")},
        {nativeText(QKeySequence(QStringLiteral("Ctrl+Shift+D"))), QObject::tr("Toggle dual-screen mode on / off")},
        {nativeText(fullScreenKey()), QObject::tr("Toggle full screen on / off")},
        {nativeText(QKeySequence(Qt::Key_Space)), QObject::tr("Play / Stop playback")},
        {nativeText(QKeySequence(Qt::Key_Left)), QObject::tr("Previous frame")},
        {nativeText(QKeySequence(Qt::Key_Right)), QObject::tr("Next frame")},
        {nativeText(QKeySequence(Qt::Key_Down)), QObject::tr("Go to the first frame")},
        {nativeText(QKeySequence(Qt::Key_Up)), QObject::tr("Go to the last frame")},
        {nativeText(QKeySequence(QStringLiteral("f"))), QObject::tr("Show framelines on / off")},
        {nativeText(QKeySequence(QStringLiteral("."))), QObject::tr("Show the info overlay on / off")},
        {nativeText(QKeySequence(QStringLiteral("c"))), QObject::tr("False colour on / off")},
        {nativeText(QKeySequence(QStringLiteral("z"))), QObject::tr("Zebras on / off")},
        {nativeText(QKeySequence(QStringLiteral("i"))), QObject::tr("Pixel probe on / off")},
        {nativeText(QKeySequence(QKeySequence::Undo)), QObject::tr("Undo")},
        {nativeText(QKeySequence(QKeySequence::Redo)), QObject::tr("Redo")},
        {nativeText(QKeySequence(Qt::Key_M)), QObject::tr("Mute / unmute the sound")},
    };
}

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Keyboard Shortcuts"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kColumnSpacing);
    grid->setVerticalSpacing(kRowSpacing);
    grid->setColumnStretch(1, 1);

    const QList<QPair<QString, QString>> entries = shortcutEntries();
    for (int row = 0; row < entries.size(); ++row) {
        auto* key = new QLabel(entries[row].first, this);
        QFont bold = key->font();
        bold.setWeight(QFont::Bold);
        key->setFont(bold);
        key->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(key, row, 0, Qt::AlignTop);
        auto* description = new QLabel(entries[row].second, this);
        description->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(description, row, 1);
    }
    layout->addLayout(grid);
    layout->addSpacing(kSpacingAboveButtons);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
