#pragma once

#include <QObject>
#include <QString>

class FileSystemView;
class QFileSystemModel;
class QModelIndex;
class QTreeView;

// Fills the file browser's trees and turns a selected clip file into currentClipChanged. The view is
// not owned. GUI thread.
class FileSystemPresenter : public QObject {
    Q_OBJECT

public:
    FileSystemPresenter(FileSystemView* view, QObject* parent = nullptr);

    // Re-roots the home tree at the home folder of the settings.
    void updateHomeDirectory();
    // Whether the path names a clip the viewer opens (.mxf, .mov, .qrv, .qrx).
    static bool isClipFile(const QString& path);
    // The clip name filters (others hidden), no custom folder icons, writable, folders, files and
    // drives without "." and "..", case ignored.
    static void configureFileSystemModel(QFileSystemModel* model);

signals:
    void currentClipChanged(QString clipPath);
    void clipToRecoverRequested(QString clipPath, QString outputPath);
    void recoveryPossible(bool recoveryPossible);

public slots:
    // Recovery of the selected clip comes with the recovery panel; until then nothing needs it.
    void onSaveSelectedRecoveryClip();
    // Selects the path in the home tree or in the default clips' tree, replacing the selection, and
    // scrolls to it; a path outside the tree changes nothing.
    void triggerSelectFileInTree(QString clipPath, bool isHome);

private:
    void attach(QTreeView* tree, QFileSystemModel* model, const QString& root);
    void onCurrentChanged(const QModelIndex& current);

    FileSystemView* mView;
    QFileSystemModel* mDefaultClipsModel;
    QFileSystemModel* mHomeModel;
    QString mCurrentClip;
};
