#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QMainWindow;
class ToolbarDockWidget;
class VerificationJobs;
class VerificationModel;
class VerificationPresenter;
class VerificationView;

// Clip verification and hash lists: owns the jobs, builds the Verification panel and its dock, adds
// "Verify…", "Create Hash List…" and "Check Hash List…" to the File menu, and takes the File System
// dock's requests. A report is written on the jobs' threads, never on the GUI thread. GUI thread.
class VerificationManager : public QObject {
    Q_OBJECT
public:
    enum class Choice { ClipsToVerify, OtherCopy, HashListFolder, ReportFile };
    // Asks the user for paths; empty when cancelled. The default is a file dialog.
    using PathChooser = std::function<QStringList(Choice choice, const QString& hint)>;

    explicit VerificationManager(QObject* parent);
    ~VerificationManager() override;

    void init(QMainWindow* mainWindow);
    void setPathChooser(PathChooser chooser);

    VerificationJobs* jobs() const { return mJobs.get(); }
    VerificationModel* model() const { return mModel; }
    VerificationView* view() const { return mView; }
    ToolbarDockWidget* dock() const { return mDock; }

signals:
    // A job ended: clips whose frames verified and clips that failed.
    void clipsVerified(QStringList passedClips, QStringList failedClips);
    // A report asked for was written (ok) or not, with the error.
    void reportWritten(QString path, bool ok, QString error);

public slots:
    void onVerifyClipsRequested(const QStringList& paths);
    // One clip: the other copy is asked for; two: compared with each other.
    void onCompareRequested(const QStringList& paths);
    void onHashListRequested(const QString& folder, bool check);
    void onChooseClipsToVerify();
    void onChooseHashListFolder(bool check);

private:
    QStringList choose(Choice choice, const QString& hint);
    void showPanel();
    void saveReport(int id);

    std::unique_ptr<VerificationJobs> mJobs;
    VerificationModel* mModel;
    VerificationPresenter* mPresenter = nullptr;
    VerificationView* mView = nullptr;
    ToolbarDockWidget* mDock = nullptr;
    QCheckBox* mRecordChecks = nullptr;
    QPointer<QMainWindow> mParentWindow;
    PathChooser mChooser;
};
