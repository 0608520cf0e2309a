#pragma once

#include "Core/Look/Types.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class LookFileFilterProxyModel;
class LookFolderIconProvider;
class LookFolderWatch;
class LookItemDelegate;
class LookLibraryView;
class LookLibraryWorkers;
class LookThumbnailProvider;
class MyLooksDockWidget;
class MyLooksView;
class QEvent;
class QFileSystemModel;
class QMainWindow;
class QModelIndex;
class ToolbarDockWidget;
class UlvoLooksDockWidget;

namespace DalvQt {
class ISdkAdapter;
}

// The two look library panels, "Ulvo Looks" (the built-in library folder) and "My Looks" (the user's
// folder from the settings), and the library look applied from them: clicks become requests to the
// look managers, a second click on the applied look switches it off. The adapter is not owned. Lives
// on the GUI thread.
class IClipInfo;

class LookLibraryManager : public QObject {
    Q_OBJECT
public:
    LookLibraryManager(QString libraryRoot, DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);
    ~LookLibraryManager() override;

    // Builds both panels into the window once; later calls do nothing.
    void init(QMainWindow* mainWindow);

    // The library id of a path: "ulvo-looks", "my-looks" (the folder read from the settings now) or empty.
    QString libraryIdOf(const QString& filePath) const;
    QString appliedLookPath() const { return mAppliedLookPath; }
    // A clicked look's file is being read (also one whose click a later one replaced).
    bool isReadingLook() const { return mLookReads > 0; }
    // Whether the My Looks folder is there is being learnt, or its watch set.
    bool isCheckingMyLooksFolder() const;
    // A file the user chose to delete is being removed.
    bool isDeletingLook() const { return mDeletions > 0; }

    // Parts, for tests and benchmarks; the views are null before init.
    LookFileFilterProxyModel* ulvoLooksProxy() const { return mUlvoProxy; }
    LookFileFilterProxyModel* myLooksProxy() const { return mMyLooksProxy; }
    QFileSystemModel* ulvoLooksModel() const { return mUlvoModel; }
    QFileSystemModel* myLooksModel() const { return mMyLooksModel; }
    LookThumbnailProvider* thumbnailProvider() const { return mThumbnailProvider; }
    LookLibraryView* ulvoLooksView() const { return mUlvoView; }
    MyLooksView* myLooksView() const { return mMyLooksView; }

signals:
    // A clicked look file read off the GUI thread, just before applyLookFileRequested; null when it does
    // not read as a look. Then libraryLookRead with the same look, just before libraryLookSelected.
    void lookFileRead(QString filePath, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look);
    void applyLookFileRequested(QString filePath);
    void libraryLookRead(
        QString libraryId, QString filePath, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look);
    void resetToEmbeddedLookRequested();
    void ulvoLooksPreviewModeChanged(bool enabled);
    void myLooksPreviewModeChanged(bool enabled);
    void libraryLookSelected(QString libraryId, QString filePath);
    void libraryLookDeselected(QString libraryId);

public slots:
    void onUlvoLooksFileSelected(QString filePath);
    void onMyLooksFileSelected(QString filePath);
    void onLookApplied(QString filePath);
    void onTonraChanged(DalvQt::Types::ColorSpace tonra);
    // A look still being read for the clip shown before is not applied to this one; its library's
    // selection goes back to the applied look.
    void onActiveClipInfoChanged(const IClipInfo* info);
    void onExternalLookChanged(bool hasExternalLook);
    void setUlvoLooksPreviewMode(bool enabled);
    void setMyLooksPreviewMode(bool enabled);
    void onSelectedGpuDeviceChanged(GpuDevice gpuDevice);
    void onMyLooksRootChanged();

    // The My Looks context menu: opens the file's folder in the desktop's file manager; asks, then
    // deletes the file off the GUI thread (a failure is shown and changes nothing).
    void revealInFinder(const QString& filePath);
    void deleteLookFile(const QString& filePath);

private:
    // What a worker learnt of a clicked file.
    struct LookRead {
        bool file = true; // false: no regular file (a folder, or gone)
        std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look; // null: not a look
    };
    // The file is read off the GUI thread; a click only on a regular file when mustBeFile is set.
    void fileSelected(const QString& filePath, const QString& libraryId, bool mustBeFile = false);
    void onLookRead(quint64 ticket, const QString& filePath, const QString& libraryId, const LookRead& read);
    // What a worker learnt of the My Looks folder: there or not, and the folder to watch.
    struct FolderFacts {
        bool present = false;
        // It answered every time, too slowly to be listed on the GUI thread.
        bool slow = false;
        QString watch;
    };
    // The My Looks folder as a worker found it.
    void onMyLooksFolderLearnt(quint64 check, const QString& root, const FolderFacts& facts);
    // Shows the folder learnt, or says why it cannot.
    void applyMyLooksRoot(const QString& root, bool present);
    // Worker thread. Whether the folder is there is asked until the answer comes promptly, so that the
    // file model, which asks again on the GUI thread, is handed only a folder that answers; a later
    // check asked for ends the asking, and so does a folder slow every time for a few looks (slow).
    static FolderFacts learnFolder(const QString& root, quint64 check, const std::atomic<quint64>& latest);
    // The folder itself, or while it is missing its nearest existing parent; empty for none. Any thread.
    static QString watchableFolderOf(const QString& folder);
    // Why the configured render chain refuses the look for the active clip; empty when it takes it.
    QString refusalOf(const DalvLib::Sdk::LookDescriptor& look, const QString& filePath) const;
    // The library's selection goes back to the applied look, or is cleared.
    void reselectAppliedLook(const QString& libraryId);
    void onMyLooksClicked(const QModelIndex& index);
    void deselectAppliedLook();
    void clearSelectionOf(const QString& libraryId);
    // Points the model at the folder and makes it the proxy's source.
    static void showFolder(QFileSystemModel* model, LookFileFilterProxyModel* proxy, const QString& folder);
    void buildViewModeToolBar(ToolbarDockWidget* dock, bool previewMode, void (LookLibraryManager::*setter)(bool),
        void (LookLibraryManager::*changed)(bool));
    void giveUlvoLooksModel();
    // The My Looks panel says how to choose a folder while its folder cannot be shown, and that an
    // existing folder holds nothing to list once it has been read.
    void showMyLooksEmptyState();
    // The folder appeared or went, or another was chosen: the panel shows it or says why it cannot, once
    // a worker learnt it.
    void followMyLooksFolder();
    // Watches that folder (watchableFolderOf); an unchanged one is left as it is.
    void watchMyLooksFolder(const QString& folder);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString mLibraryRoot;
    DalvQt::ISdkAdapter* mSdk;
    // The destructor lets the models go before it.
    std::unique_ptr<LookFolderIconProvider> mIconProvider;
    QFileSystemModel* mUlvoModel;
    LookFileFilterProxyModel* mUlvoProxy;
    QFileSystemModel* mMyLooksModel;
    LookFileFilterProxyModel* mMyLooksProxy;
    LookThumbnailProvider* mThumbnailProvider;
    LookLibraryView* mUlvoView = nullptr;
    UlvoLooksDockWidget* mUlvoDock = nullptr;
    LookItemDelegate* mUlvoDelegate = nullptr;
    MyLooksView* mMyLooksView = nullptr;
    MyLooksDockWidget* mMyLooksDock = nullptr;
    LookItemDelegate* mMyLooksDelegate = nullptr;
    LookFolderWatch* mMyLooksWatch = nullptr;
    LookLibraryWorkers* mWorkers;
    // The last look clicked; a read of an earlier one is dropped. Shared with the workers, which skip
    // a read that is no longer wanted.
    std::shared_ptr<std::atomic<quint64>> mLookTicket = std::make_shared<std::atomic<quint64>>(0);
    int mLookReads = 0;
    // The library of the look read asked for last, and the clip it is for.
    QString mReadingLibraryId;
    QString mActiveClipPath;
    int mDeletions = 0;
    // The check of the My Looks folder asked for last; shared with the workers like the look ticket.
    std::shared_ptr<std::atomic<quint64>> mFolderCheck = std::make_shared<std::atomic<quint64>>(0);
    int mFolderChecks = 0;
    // The My Looks folder as last learnt (none while a newly chosen one is being learnt), whether it was
    // there, and the folder the model has read completely.
    bool mMyLooksRootLearnt = false;
    QString mMyLooksLearntRoot;
    bool mMyLooksFolderPresent = false;
    QString mMyLooksLoadedFolder;
    QString mAppliedLookPath;
    DalvQt::Types::ColorSpace mTonra = DalvQt::Types::CS_Undefined;
    bool mUlvoPreviewMode = true;
    bool mMyLooksPreviewMode = true;
    bool mInitialised = false;
};
