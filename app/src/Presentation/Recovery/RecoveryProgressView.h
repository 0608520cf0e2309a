#pragma once

#include "Presentation/Recovery/RecoveryEnums.h"

#include <QFrame>
#include <QItemSelection>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>

class CircularFillDelegate;
class HorizontalSeparator;
class QLabel;
class QListView;
class QMainWindow;
class QMenu;
class QProgressBar;
class QPushButton;
class QStandardItem;
class QStandardItemModel;

// The recovery progress panel: one list row per recovery job (progress circle or state icon), the run's
// totals and statistics, its final outcome, and the Pause and Abort buttons. Rows are keyed by their
// output path, compared exactly. Every list of paths it emits holds output paths; an empty list means
// every job. GUI thread only.
class RecoveryProgressView : public QFrame {
    Q_OBJECT
public:
    // At most this many kept files are named in the abort question.
    static constexpr int kAbortQuestionPaths = 5;

    explicit RecoveryProgressView(QWidget* parent);

    void addClip(const QString& sourcePath, const QString& outputPath);
    void setRowState(const QString& outputPath, RecoveryEnums::ProgressState state);
    void setRowSpeed(const QString& outputPath, int fps);
    void setRowFramesWritten(const QString& outputPath, std::uint64_t frames);
    // An aborted row: names the file that keeps its frames (display, tool tip and KEPT_PATH).
    // unchecked: every frame was read, but the clip could not be checked afterwards (the tool tip says so).
    void setRowKeptPath(const QString& outputPath, const QString& keptPath, bool unchecked = false);
    // The text of the abort question for the rows an abort reaches now: which files keep the frames
    // written so far (none for a job that has written nothing). An open question follows the rows it
    // reached when it opened.
    QString abortQuestion() const;
    QModelIndex indexOfOutputPath(const QString& outputPath) const;
    QStandardItemModel* itemModel() const;
    void setEmptyState(bool empty);
    void setTotalProgress(int percent);
    void updateActiveTasks();
    void updateRemainingTasks();
    void setAverageSpeed(double fps);
    void setTimeRemaining(QTime time);
    void setTimeAbsolute(QTime time);

    QListView* listView() const { return mList; }
    // The context menu of the row at a list position, or null on empty space; the caller owns it.
    QMenu* createContextMenu(const QPoint& position);

    // True when the Pause button reads "Resume": a row it reaches is paused. A press then resumes the
    // paused rows it reaches and leaves running ones running; otherwise it pauses the running ones.
    bool pauseButtonResumes() const;

    QSize minimumSizeHint() const override;

signals:
    void triggerRecoverClips(QStringList& selectedClips);
    void triggerPauseRecover(QStringList& selectedClips);
    void triggerResumeRecover(QStringList& selectedClips);
    // The Pause button (and so the dock's "Pause All") turned to "Resume" (true) or back to "Pause".
    void pauseButtonChanged(bool resumes);
    void triggerAbortRecover(QStringList& selectedClips);
    void triggerRemoveClips(QStringList& selectedClips);
    void triggerListSelectionChanged(QItemSelection selected);
    void openClipInViewer(QString clipPath);

public slots:
    void onProgressStateUpdateRequested(QString outputPath, RecoveryEnums::ProgressState progress);
    void simulatePauseRecoverClick();
    void simulateAbortRecoverClick();
    void onRemoveSelectionRequested();
    void onRemoveFinishedRequested();
    void onRemoveAllRequested();
    void onPauseRecoverClicked();
    void onAbortRecoverClicked();
    void onListUpdated();
    void onListSelectionChanged(QItemSelection selected);

private:
    QStandardItem* findRow(const QString& outputPath) const;
    QStringList selectedOutputPaths() const;
    // What Pause and Abort act on: the selected rows whose job has not ended, in selection order; empty,
    // meaning every job, when the selection holds none.
    QStringList controlTargets() const;
    static bool isUnfinished(const QModelIndex& index);
    // False for a path without a row.
    bool isUnfinishedRow(const QString& outputPath) const;
    static bool isRunning(const QModelIndex& index);
    static bool isPaused(const QModelIndex& index);
    // Pause, Resume and Abort reach the selected unfinished rows, or every row when the selection holds
    // none; of those, the output paths of the rows in the state asked for, in selection or list order.
    QStringList reachedRows(bool (*inState)(const QModelIndex&)) const;
    int countRows(std::initializer_list<RecoveryEnums::ProgressState> states) const;
    void showFinalStatus(bool succeeded);
    void showProgressPart(bool visible);
    void refreshPauseButton();
    void confirmAbort();
    QString abortQuestionFor(const QStringList& paths) const;
    // Sets the aborted flag and asks to abort the jobs of the paths (every job when empty).
    void abortJobs(QStringList paths);
    void openLog();
    void onContextMenuRequested(const QPoint& position);
    static void fitPair(QLabel* first, QLabel* second);

    QMainWindow* mMainWindow;
    QListView* mList;
    QStandardItemModel* mModel;
    CircularFillDelegate* mDelegate;
    QLabel* mEmptyLabel;
    HorizontalSeparator* mSeparator;
    QWidget* mTotalRow;
    QProgressBar* mTotalBar;
    QLabel* mPercentLabel;
    QWidget* mStatistics;
    QLabel* mActiveCaption;
    QLabel* mActiveValue;
    QLabel* mRemainingCaption;
    QLabel* mRemainingValue;
    QLabel* mSpeedCaption;
    QLabel* mSpeedValue;
    QLabel* mTimeRemainingCaption;
    QLabel* mTimeRemainingValue;
    QWidget* mFinalRow;
    QLabel* mFinalStatusLabel;
    QLabel* mTimeAbsoluteValue;
    QWidget* mButtonRow;
    QPushButton* mPauseButton;
    QPushButton* mAbortButton;
    QWidget* mLogRow;
    QPushButton* mOpenLogButton;
    QPushButton* mRecoverSelectedButton;
    QPushButton* mRecoverAllButton;
    bool mResumes = false; // what the Pause button read when last refreshed
    bool mFinished = true;
    bool mAborted = false;
};
