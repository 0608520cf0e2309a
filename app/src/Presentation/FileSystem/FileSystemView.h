#pragma once

#include <QFrame>

class QTreeView;

// The file browser panel: a tree of the built-in default clips above a tree of the home folder. Shows
// what its presenter gives it. GUI thread.
class FileSystemView : public QFrame {
    Q_OBJECT

public:
    explicit FileSystemView(QWidget* parent = nullptr);

    QTreeView* defaultClipsTree() const { return mDefaultClipsTree; }
    QTreeView* homeTree() const { return mHomeTree; }

private:
    QTreeView* mDefaultClipsTree;
    QTreeView* mHomeTree;
};
