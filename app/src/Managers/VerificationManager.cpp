/*
 * Turns requests for verification, comparison and hash lists into jobs, and shows the panel once a
 * job has been handed over. Requests come from the File menu, which asks for paths first, or
 * straight through the slots; both ways meet in the same slots. Paths are asked for through one
 * replaceable chooser, whose empty answer ends the request without a job. The presenter, built in
 * init, links jobs, model and view, and its signals lead back here for finished jobs and for
 * saving reports.
 */
#include "Managers/VerificationManager.h"

#include "Core/Verification/VerificationJobs.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/Dock/DockPlacement.h"
#include "Presentation/Dock/ToolbarDockWidget.h"
#include "Presentation/Verification/VerificationModel.h"
#include "Presentation/Verification/VerificationPresenter.h"
#include "Presentation/Verification/VerificationView.h"
#include "Utils/AppPaths.h"
#include "Utils/FileDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSaveFile>
#include <QVBoxLayout>


namespace {

QMenu* fileMenu(QMainWindow* window)
{
    // Found by object name, not by its visible title. Without such a menu init adds no entries,
    // and the slots still work.
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        if (menu->objectName() == QLatin1String("FileMenu")) return menu;
    return nullptr;
}

// The dialogs start in the folder the user last worked in (the other copy beside the first clip) and
// remember the folder chosen, as the application's other file dialogs do. Clips to verify may be files or
// folders: a folder's clips are found by its job.
QStringList dialogChoice(QWidget* parent, VerificationManager::Choice choice, const QString& hint)
{
    const QString clips = QStringLiteral("Clips and frame files (*.mxf *.mov *.qrv *.qrx);;All files (*)");
    switch (choice) {
    case VerificationManager::Choice::ClipsToVerify:
        return FileDialogs::getOpenFilesOrFolders(parent, QStringLiteral("Verify Clips"), clips);
    case VerificationManager::Choice::OtherCopy: {
        QFileDialog dialog(parent, QStringLiteral("Compare with"), QString(), clips);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // With a hint the dialog opens in that folder; without one it falls back to the folder
        // last used.
        if (hint.isEmpty())
            FileDialogs::applyLastUsedDirectory(dialog);
        else
            dialog.setDirectory(hint);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString path = dialog.selectedFiles().constFirst();
        FileDialogs::rememberFolderOfFile(path);
        return {path};
    }
    case VerificationManager::Choice::HashListFolder: {
        const QString folder = FileDialogs::getExistingDirectory(parent, QStringLiteral("Hash List Folder"));
        return folder.isEmpty() ? QStringList{} : QStringList{folder};
    }
    case VerificationManager::Choice::ReportFile: {
        const QString path = FileDialogs::getSaveFileNameWithSuffix(parent, QStringLiteral("Save Report"),
                                                                    QStringLiteral("JSON report (*.json)"),
                                                                    QStringLiteral(".json"), hint);
        return path.isEmpty() ? QStringList{} : QStringList{path};
    }
    }
    return {};
}

// A frame file stands for its folder of frames.
QString clipOf(const QString& path)
{
    // The suffix is compared in lower case: "/a/shot/0001.QRX" gives "/a/shot", while "/a/b.mov"
    // and a folder without such a suffix come back unchanged.
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("qrv") || suffix == QLatin1String("qrx") ? info.path() : path;
}

} // namespace

VerificationManager::VerificationManager(QObject* parent)
    : QObject(parent),
      mJobs(std::make_unique<VerificationJobs>(VerificationJobs::Creator{QStringLiteral("ULVO Dalvren Viewer"),
                                                                        QString::fromLatin1(AppPaths::kVersion)})),
      mModel(new VerificationModel(this)),
      mChooser([this](Choice choice, const QString& hint) { return dialogChoice(mParentWindow.data(), choice, hint); })
{
}

// Defined here, where VerificationJobs is a complete type, as the unique_ptr needs it to delete
// the jobs.
VerificationManager::~VerificationManager() = default;

void VerificationManager::setPathChooser(PathChooser chooser) { mChooser = std::move(chooser); }

void VerificationManager::init(QMainWindow* mainWindow)
{
    // A second call does nothing; otherwise it would build another dock and add the menu entries
    // twice.
    if (mView != nullptr) return;
    mParentWindow = mainWindow;
    auto* content = new QWidget(mainWindow);
    mView = new VerificationView(content);
    mView->setObjectName(QStringLiteral("VerificationPanel"));
    mRecordChecks = new QCheckBox(QStringLiteral("Record each check as a new generation of the hash list"), content);
    mRecordChecks->setChecked(true);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mView);
    layout->addWidget(mRecordChecks);
    mDock = new ToolbarDockWidget(QStringLiteral("Verification"), mainWindow);
    mDock->setObjectName(QStringLiteral("VerificationDock"));
    DockPlacement::place(mDock, mainWindow, Qt::AllDockWidgetAreas, Qt::BottomDockWidgetArea);
    mDock->hide();
    mDock->setWidget(content);
    // Built after the jobs, model and view, since it is given all three. showPanel relies on it
    // existing whenever the dock does.
    mPresenter = new VerificationPresenter(mJobs.get(), mModel, mView, this);
    connect(mPresenter, &VerificationPresenter::saveReportRequested, this, &VerificationManager::saveReport);
    connect(mPresenter, &VerificationPresenter::jobFinished, this,
            [this](int, const QStringList& passed, const QStringList& failed) { emit clipsVerified(passed, failed); });

    if (QMenu* menu = fileMenu(mainWindow)) {
        // The last entry is taken to be Quit. Inserting each action before it keeps them in the
        // order added here; in an empty menu the null makes insertAction append.
        QAction* quit = menu->actions().isEmpty() ? nullptr : menu->actions().last();
        auto add = [&](const QString& text, auto slot) {
            auto* action = new QAction(text, menu);
            connect(action, &QAction::triggered, this, slot);
            menu->insertAction(quit, action);
        };
        add(QStringLiteral("Verify…"), [this] { onChooseClipsToVerify(); });
        add(QStringLiteral("Create Hash List…"), [this] { onChooseHashListFolder(false); });
        add(QStringLiteral("Check Hash List…"), [this] { onChooseHashListFolder(true); });
        if (quit != nullptr) menu->insertSeparator(quit);
    }
}

QStringList VerificationManager::choose(Choice choice, const QString& hint)
{
    // A chooser set to an empty function counts as a cancelled dialog.
    return mChooser ? mChooser(choice, hint) : QStringList{};
}

void VerificationManager::showPanel()
{
    // Without init there is no panel to show, but the job handed over before this call still runs.
    if (mDock == nullptr) return;
    mDock->show();
    mDock->raise();
    mPresenter->refresh();
}

void VerificationManager::onVerifyClipsRequested(const QStringList& paths)
{
    QStringList clips;
    for (const QString& p : paths) {
        // Mapped before the duplicate test, so many frames of one sequence make one clip:
        // "/a/s/1.qrv", "/a/s/2.qrv" and "/a/b.mov" give "/a/s" and "/a/b.mov". The order of first
        // appearance is kept.
        const QString clip = clipOf(p);
        if (!clips.contains(clip)) clips << clip;
    }
    if (clips.isEmpty()) return;
    mJobs->verifyClips(clips);
    showPanel();
}

void VerificationManager::onCompareRequested(const QStringList& paths)
{
    // Paths after the second are ignored.
    if (paths.size() >= 2) {
        mJobs->compareClips(clipOf(paths[0]), clipOf(paths[1]));
    } else if (paths.size() == 1) {
        // The hint is the folder holding the path as given, so for a frame file the dialog opens
        // among the frames, not beside their folder.
        const QStringList other = choose(Choice::OtherCopy, QFileInfo(paths[0]).path());
        if (other.isEmpty()) return;
        mJobs->compareClips(clipOf(paths[0]), clipOf(other.first()));
    } else {
        return;
    }
    showPanel();
}

void VerificationManager::onHashListRequested(const QString& folder, bool check)
{
    if (folder.isEmpty()) return;
    // Before init there is no check box, and the check is recorded, which is also the box's
    // initial state.
    if (check)
        mJobs->checkHashList(folder, mRecordChecks == nullptr || mRecordChecks->isChecked());
    else
        mJobs->createHashList(folder);
    showPanel();
}

void VerificationManager::onChooseClipsToVerify()
{
    onVerifyClipsRequested(choose(Choice::ClipsToVerify, {}));
}

void VerificationManager::onChooseHashListFolder(bool check)
{
    const QStringList folder = choose(Choice::HashListFolder, {});
    if (!folder.isEmpty()) onHashListRequested(folder.first(), check);
}

void VerificationManager::saveReport(int id)
{
    const auto* job = mModel->jobById(id);
    if (job == nullptr || job->reportJson.isEmpty()) return;
    // The text is copied before the dialog opens: a modal dialog runs its own event loop, in which
    // the model may change, so the job pointer is not used after it.
    const QByteArray bytes = job->reportJson.toUtf8();
    const QStringList target = choose(Choice::ReportFile, QStringLiteral("verification-report.json"));
    if (target.isEmpty()) return;
    QString path = target.first();
    // A replaced chooser need not add the suffix. "report.JSON" stays as it is, "report.txt"
    // becomes "report.txt.json".
    if (!path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) path += QLatin1String(".json");
    // Written beside the target and renamed, on the jobs' threads: the folder may be on a slow share.
    QPointer<VerificationManager> manager(this);
    // Path and bytes are captured by value, so the write does not depend on the manager. The
    // guarded pointer is only carried through this thread and first tested back on the GUI thread.
    mJobs->post([manager, path, bytes] {
        QSaveFile file(path);
        // The steps stop at the first failure, and a short write counts as one. Without commit the
        // QSaveFile discards its temporary file and leaves an existing report untouched.
        const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        const QString error = ok ? QString() : file.errorString();
        // The application object is the context, not the manager, which may be gone by now; the
        // queued call runs on the GUI thread.
        QMetaObject::invokeMethod(qApp, [manager, path, ok, error] {
            if (manager.isNull())
                return;
            // Emitted before the message box, so listeners learn the outcome without waiting for
            // the user.
            emit manager->reportWritten(path, ok, error);
            if (!ok)
                CustomMessageBox::warning(nullptr, QStringLiteral("Save Report"),
                                          QStringLiteral("The report could not be written to %1: %2").arg(path, error));
        }, Qt::QueuedConnection);
    });
}
