#pragma once

#include <QString>
#include <QStringList>

class CustomMessageBox;
class DropAreaWidget;
class QBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;
class SourceComboBox;

// The pieces the CMT and DRT pages are built from. GUI thread only.
namespace DalvQt::ColorPanel {

// The information box about LUT file requirements; not shown yet, owned by parent.
CustomMessageBox* makeLutHelpDialog(QWidget* parent);
// A DRT slot's drop area whose option column offers targetItems (the first, the placeholder, disabled).
DropAreaWidget* makeDrtLutDropArea(QWidget* parent, const QStringList& targetItems);
// Grey, small, word-wrapped and justified.
QLabel* makeDescriptionLabel(const QString& text, QWidget* parent);

// "Target Color Space" followed by the labels of every target colour space.
QStringList cmtTargetColorSpaceItems();
// The .cube drop area settings every LUT slot shares; an empty optionItems hides the option column.
void configureLutDropArea(
    DropAreaWidget* area, const QStringList& optionItems, const QStringList& disabledItems, QWidget* infoParent);
// A page's scroll area with its centring flow of boxes; returns the flow's parent to add boxes to.
QWidget* makeFlowPage(QWidget* page);
// A box starting with a separator that carries the title; its layout is returned through layout.
QWidget* makeTitledBox(const QString& title, QWidget* parent, QVBoxLayout** layout);
// A grey label of the given width and the combo, which takes the rest of the row.
void addSourceRow(QBoxLayout* layout, const QString& label, int labelWidth, SourceComboBox* combo);

} // namespace DalvQt::ColorPanel
