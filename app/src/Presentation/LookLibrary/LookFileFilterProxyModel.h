#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>
#include <QString>

class LookFileReader;
class LookThumbnailProvider;

namespace DalvQt {
class ISdkAdapter;
}

// A look library folder (a QFileSystemModel) as the panels show it: every folder, and only the look
// files that suit the clip's Tonra encoding (qvk4 and qvk4c in Tonra4 mode, zorv otherwise). Look rows
// get a tool tip about the look as the look file reader read it (none before), and, in preview mode, the
// provider's thumbnail as decoration. Adapter, reader and provider are not owned. GUI thread only.
class LookFileFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    static constexpr int kThumbnailWidth = 100;
    static constexpr int kThumbnailHeight = 69;

    explicit LookFileFilterProxyModel(DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);

    void setThumbnailProvider(LookThumbnailProvider* provider);
    void setLookFileReader(const LookFileReader* reader) { mReader = reader; }
    bool tonra4Mode() const { return mTonra4Mode; }
    bool previewMode() const { return mPreviewMode; }

    // The absolute path of the look file at that row; empty for folders, other files and bad indexes.
    QString lookFilePath(const QModelIndex& proxyIndex) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

public slots:
    // The filter runs again only when the mode changes.
    void setTonra4Mode(bool enabled);
    // Relays the rows out when the mode changes (look rows change height).
    void setPreviewMode(bool enabled);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void onThumbnailReady(const QString& lookFilePath);

    DalvQt::ISdkAdapter* mSdk;
    LookThumbnailProvider* mProvider = nullptr;
    const LookFileReader* mReader = nullptr;
    // Rows whose thumbnail was asked for since it was last made, by look path (source model indexes), so
    // a ready thumbnail finds its row without asking the file model for the path.
    mutable QHash<QString, QPersistentModelIndex> mWaitingRows;
    bool mTonra4Mode = true;
    bool mPreviewMode = true;
};
