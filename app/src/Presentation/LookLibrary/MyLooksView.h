#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;
class QModelIndex;
class QTreeView;

// The tree of the user's "My Looks" folder with a context menu on files: "Reveal in Finder" and
// "Delete". Only reports the choices; the look library manager acts on them. GUI thread only.
class MyLooksView : public QWidget {
    Q_OBJECT
public:
    explicit MyLooksView(QWidget* parent = nullptr);

    QTreeView* treeView() const { return mTreeView; }
    void clearSelection();
    // A line under the tree about the last look picked (why it could not be applied); empty hides it.
    void setNotice(const QString& text);
    QLabel* noticeLabel() const { return mNotice; }
    // A text shown in place of the tree (for a folder that cannot be shown); empty shows the tree.
    void setEmptyText(const QString& text);
    QLabel* emptyLabel() const { return mEmptyLabel; }

signals:
    void revealInFinderRequested(QString path);
    void deleteFileRequested(QString path);

private:
    // Runs the menu for the file at the point (tree coordinates); nothing for folders or empty space.
    void showContextMenu(const QPoint& point);
    // Whether the row names no file: a folder, as the file system model listed it (no call on the file).
    static bool isNoFile(const QModelIndex& index);

    QTreeView* mTreeView;
    QLabel* mNotice;
    QLabel* mEmptyLabel;
};
