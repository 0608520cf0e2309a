#pragma once

#include <QFrame>
#include <QModelIndex>
#include <QString>

class QAbstractItemModel;
class QLabel;
class QTreeView;

// The tree of the built-in "Ulvo Looks" library. Reports clicks on look files; the look library
// manager gives it its model, delegate and names. GUI thread only.
class LookLibraryView : public QFrame {
    Q_OBJECT
public:
    explicit LookLibraryView(QWidget* parent = nullptr);

    QTreeView* treeView() const { return mTreeView; }
    // Shows the model below root with only its first column, fully expanded.
    void setModel(QAbstractItemModel* model, const QModelIndex& root);
    void clearSelection();
    // A line under the tree about the last look picked (why it could not be applied); empty hides it.
    void setNotice(const QString& text);
    QLabel* noticeLabel() const { return mNotice; }

signals:
    void lookFileSelected(QString filePath);

public slots:
    void onTreeViewClicked(const QModelIndex& index);

private:
    QTreeView* mTreeView;
    QLabel* mNotice;
};
