#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QTreeView;

// The tree of the user's "My Looks" folder with a context menu on files: "Reveal in Finder" and
// "Delete". Only reports the choices; the look library manager acts on them. GUI thread only.
class MyLooksView : public QWidget {
    Q_OBJECT
public:
    explicit MyLooksView(QWidget* parent = nullptr);

    QTreeView* treeView() const { return mTreeView; }
    void clearSelection();

signals:
    void revealInFinderRequested(QString path);
    void deleteFileRequested(QString path);

private:
    // Runs the menu for the file at the point (tree coordinates); nothing for folders or empty space.
    void showContextMenu(const QPoint& point);

    QTreeView* mTreeView;
};
