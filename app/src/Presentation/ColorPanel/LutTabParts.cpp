/*
 * Holds the building blocks that the panel's LUT tabs share: a scrolling page, titled boxes,
 * source rows, description labels and drop areas set up for LUT files. A tab first turns itself
 * into a page, then adds boxes to the returned content widget, and finally fills each box through
 * the layout handed back. Widgets are created under the parents passed in, which own them.
 */
#include "Presentation/ColorPanel/LutTabParts.h"

#include "Presentation/ColorPanel/SourceComboBox.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/Widgets/HorizontalSeparator.h"
#include "Utils/CenteringFlowLayout.h"
#include "Utils/TargetColorSpaces.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace DalvQt::ColorPanel {

namespace {

constexpr int kMaxLutFiles = 20;
constexpr int kOptionColumnWidth = 130;

QString text(const char* source)
{
    return QCoreApplication::translate("LutTabParts", source);
}

} // namespace

// Returned without being shown. The requirements are display text only; changing them here does
// not change the file filter or the file limit of a drop area.
CustomMessageBox* makeLutHelpDialog(QWidget* parent)
{
    auto* box = new CustomMessageBox(CustomMessageBox::Information, text("3D LUT Files"),
        text("3D LUTs should match the following requirements:"), parent);
    box->setListItems({
        {QString(), text("Meshpoints: 33 or 65")},
        {QString(), text("Supported LUT format .cube")},
        {QString(),
            text("Maximum LUT file name 32 characters with file name extension will automatically be shortened from "
                 "the end.")},
    });
    box->addButton(
        text("Ok"), [box] { box->accept(); }, CustomMessageBox::Default);
    return box;
}

// Empty optionItems hides the option column, and disabledItems is then ignored. Each call makes
// its own help dialog under infoParent, so call this once per area.
void configureLutDropArea(
    DropAreaWidget* area, const QStringList& optionItems, const QStringList& disabledItems, QWidget* infoParent)
{
    area->setFileFilter(text("LUT files (*.cube)"));
    area->setSingleOptionSelection(true);
    area->setSizeColumnHidden(true);
    if (optionItems.isEmpty()) {
        area->setOptionColumnHidden(true);
    } else {
        area->setOptionItems(optionItems, disabledItems);
        area->setOptionColumnHidden(false);
        area->setOptionColumnWidth(kOptionColumnWidth);
    }
    area->setMessageColumnHidden(true);
    area->setRemoveColumnHidden(false);
    area->setWarningVisible(false, false);
    area->setMaxFiles(kMaxLutFiles);
    area->setInfoDialog(makeLutHelpDialog(infoParent));
}

DropAreaWidget* makeDrtLutDropArea(QWidget* parent, const QStringList& targetItems)
{
    auto* area = new DropAreaWidget(parent);
    // The first item is taken to be the placeholder and is disabled. The emptiness check is needed
    // because first() must not be called on an empty list.
    const QStringList disabled = targetItems.isEmpty() ? QStringList() : QStringList{targetItems.first()};
    configureLutDropArea(area, targetItems, disabled, parent);
    return area;
}

QLabel* makeDescriptionLabel(const QString& description, QWidget* parent)
{
    auto* label = new QLabel(description, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | Qt::AlignJustify);
    label->setStyleSheet(QStringLiteral("color: #969696; font-size: 10px;"));
    return label;
}

// Puts the placeholder at the front but does not disable it; a caller that wants this passes it in
// disabledItems.
QStringList cmtTargetColorSpaceItems()
{
    return QStringList{TargetColorSpaces::placeholderText()} + TargetColorSpaces::labels(TargetColorSpaces::all());
}

// The page must not have a layout yet, since it gets one here. Add boxes to the returned content
// widget, not to the page, or they end up outside the scroll area.
QWidget* makeFlowPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so boxes wrap into further rows and only
    // vertical scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    auto* flow = new CenteringFlowLayout(content, 20, 25, 25);
    flow->setMaxRowWidth(1400);
    // The flow layout is already installed at this point, as QScrollArea requires of the widget it
    // is given.
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return content;
}

// The layout argument must not be null; it receives the box's inner layout, already holding the
// title. The box joins the parent's layout if there is one, as on a flow page; otherwise the
// caller has to place it.
QWidget* makeTitledBox(const QString& title, QWidget* parent, QVBoxLayout** layout)
{
    auto* box = new QWidget(parent);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(10);
    boxLayout->addWidget(new HorizontalSeparator(box, title));
    if (parent != nullptr && parent->layout() != nullptr)
        parent->layout()->addWidget(box);
    *layout = boxLayout;
    return box;
}

// Create the combo box with its box as parent first, because the label takes the same parent. A
// common labelWidth, such as 80 for both DRT rows, lines up the combo boxes of neighbouring rows.
void addSourceRow(QBoxLayout* layout, const QString& labelText, int labelWidth, SourceComboBox* combo)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* label = new QLabel(labelText, combo->parentWidget());
    label->setFixedWidth(labelWidth);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: #969696;"));
    row->addWidget(label, 0, Qt::AlignVCenter);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(combo, 1);
    layout->addLayout(row);
}

} // namespace DalvQt::ColorPanel
