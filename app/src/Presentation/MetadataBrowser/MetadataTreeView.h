#pragma once

#include <QSet>
#include <QString>
#include <QTreeView>

class GroupTitleDelegate;

// A tree that remembers the rows the user expanded, by the path of raw keys, across model changes,
// and offers "Copy" of a row's precise text. GUI thread only.
class MetadataTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit MetadataTreeView(QWidget* parent);

    void setModel(QAbstractItemModel* model) override;
    // Expands every row of the model whose path is remembered.
    void restoreExpandedState(QAbstractItemModel* model);
    const QSet<QString>& expandedPaths() const { return mExpandedPaths; }
    // The text "Copy" puts on the clipboard: the tool tip when there is one, else the display text.
    static QString copyText(const QModelIndex& index);

public slots:
    void onItemCollapsed(QModelIndex index);
    void onItemExpanded(QModelIndex index);

private:
    static QString pathOf(QModelIndex index);
    void restoreRows(QAbstractItemModel* model, const QModelIndex& parent, const QString& parentPath);
    void showCopyMenu(const QPoint& position);

    QSet<QString> mExpandedPaths;
    GroupTitleDelegate* mDelegate;
};
