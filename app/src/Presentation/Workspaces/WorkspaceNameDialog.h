#pragma once

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace DalvQt::Workspaces {

// Asks for a workspace name; OK stays disabled while the name, without surrounding blanks, is
// empty or one of the existing names (compared case-sensitively). GUI thread only.
class WorkspaceNameDialog : public QDialog {
    Q_OBJECT
public:
    WorkspaceNameDialog(const QString& title, QWidget* parent = nullptr);

    void setExistingNames(QStringList names);
    // Sets the text and selects all of it.
    void setName(const QString& name);
    // The text without leading and trailing white space.
    QString name() const;

private:
    void validate();

    QLineEdit* mNameEdit = nullptr;
    QLabel* mErrorLabel = nullptr;
    QDialogButtonBox* mButtons = nullptr;
    QStringList mExistingNames;
};

} // namespace DalvQt::Workspaces
