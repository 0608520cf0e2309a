#include "Presentation/Recovery/RecoveryProgressView.h"

#include "Core/Rendering/RecoveryOutputName.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/CircularFillDelegate.h"
#include "Presentation/Widgets/HorizontalSeparator.h"
#include "Presentation/Widgets/SideBySideRow.h"
#include "Utils/FileReveal.h"
#include "Utils/UiHelpers.h"

#include <QDockWidget>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setPalette(CustomStyle::secondaryTextPalette());
    return label;
}

QString timeText(QTime time) { return time.isValid() ? time.toString(QStringLiteral("hh:mm:ss")) : QStringLiteral("--"); }

} // namespace

RecoveryProgressView::RecoveryProgressView(QWidget* parent)
    : QFrame(parent), mMainWindow(qobject_cast<QMainWindow*>(parent))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 5, 10, 10);
    grid->setVerticalSpacing(10);

    mEmptyLabel = new QLabel(QStringLiteral("No clip recovery in progress"), this);
    mEmptyLabel->setAlignment(Qt::AlignCenter);
    mEmptyLabel->setPalette(CustomStyle::secondaryTextPalette());
    mEmptyLabel->setEnabled(false);
    mEmptyLabel->hide();

    mList = new QListView(this);
    mList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mList->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette listPalette = mList->palette();
    listPalette.setColor(QPalette::All, QPalette::Base, QColor(40, 40, 40));
    mList->setPalette(listPalette);
    mList->setAutoFillBackground(true);
    mModel = new QStandardItemModel(this);
    mList->setModel(mModel);
    mDelegate = new CircularFillDelegate(mList);
    mList->setItemDelegate(mDelegate);

    mSeparator = new HorizontalSeparator(this, QStringLiteral("Progress"));

    mTotalRow = new QWidget(this);
    auto* totalLayout = new QHBoxLayout(mTotalRow);
    totalLayout->setContentsMargins(0, 0, 0, 0);
    totalLayout->setSpacing(10);
    mTotalBar = new QProgressBar(mTotalRow);
    mTotalBar->setRange(0, 100);
    mTotalBar->setFormat(QStringLiteral("%p %"));
    mTotalBar->setTextVisible(false);
    mPercentLabel = secondaryLabel(mTotalBar->text(), mTotalRow);
    totalLayout->addWidget(secondaryLabel(QStringLiteral("Total Progress"), mTotalRow));
    totalLayout->addWidget(mTotalBar, 1);
    totalLayout->addWidget(mPercentLabel);
    connect(mTotalBar, &QProgressBar::valueChanged, this, [this] { mPercentLabel->setText(mTotalBar->text()); });

    mStatistics = new QWidget(this);
    auto* statsLayout = new QVBoxLayout(mStatistics);
    statsLayout->setContentsMargins(0, 0, 0, 0);
    statsLayout->setSpacing(5);
    mActiveCaption = secondaryLabel(QStringLiteral("Active Tasks"), mStatistics);
    mActiveValue = secondaryLabel(QStringLiteral("0"), mStatistics);
    mRemainingCaption = secondaryLabel(QStringLiteral("Remaining Tasks"), mStatistics);
    mRemainingValue = secondaryLabel(QStringLiteral("0"), mStatistics);
    mSpeedCaption = secondaryLabel(QStringLiteral("Avg. Speed"), mStatistics);
    mSpeedValue = secondaryLabel(QStringLiteral("0.0 fps"), mStatistics);
    mTimeRemainingCaption = secondaryLabel(QStringLiteral("Time Remaining"), mStatistics);
    mTimeRemainingValue = secondaryLabel(QStringLiteral("00:00:00"), mStatistics);
    // A caption and its value, 10 apart.
    const auto pair = [](QLabel* caption, QLabel* value) {
        auto* holder = new QWidget();
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(caption);
        layout->addSpacing(10);
        layout->addWidget(value);
        return holder;
    };
    // Right-aligned; in a narrow dock the second pair goes below the first.
    const auto statsLine = [&](QLabel* caption1, QLabel* value1, QLabel* caption2, QLabel* value2) {
        statsLayout->addWidget(
            new SideBySideRow(pair(caption1, value1), pair(caption2, value2), 20, Qt::AlignRight, mStatistics));
    };
    statsLine(mActiveCaption, mActiveValue, mRemainingCaption, mRemainingValue);
    statsLine(mSpeedCaption, mSpeedValue, mTimeRemainingCaption, mTimeRemainingValue);
    fitPair(mActiveCaption, mSpeedCaption);
    fitPair(mRemainingCaption, mTimeRemainingCaption);
    fitPair(mActiveValue, mSpeedValue);
    fitPair(mRemainingValue, mTimeRemainingValue);

    mFinalStatusLabel = new QLabel();
    auto* timeAbsolute = new QWidget();
    auto* timeLayout = new QHBoxLayout(timeAbsolute);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    timeLayout->addWidget(secondaryLabel(QStringLiteral("Time Absolute"), timeAbsolute));
    mTimeAbsoluteValue = secondaryLabel(QStringLiteral("00:00:00"), timeAbsolute);
    timeLayout->addWidget(mTimeAbsoluteValue);
    // In a narrow dock the time goes below the status.
    mFinalRow = new SideBySideRow(mFinalStatusLabel, timeAbsolute, 10, Qt::AlignLeft, this);
    mFinalRow->hide();

    mButtonRow = new QWidget(this);
    auto* buttonLayout = new QHBoxLayout(mButtonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addStretch(1);
    mPauseButton = new QPushButton(Icons::pause(), QStringLiteral("Pause"), mButtonRow);
    mPauseButton->setCheckable(true);
    mAbortButton = new QPushButton(Icons::abort(), QStringLiteral("Abort"), mButtonRow);
    mAbortButton->setProperty("isDanger", true);
    buttonLayout->addWidget(mPauseButton);
    buttonLayout->addWidget(mAbortButton);

    mLogRow = new QWidget(this);
    auto* logLayout = new QHBoxLayout(mLogRow);
    logLayout->setContentsMargins(0, 0, 0, 0);
    mOpenLogButton = new QPushButton(Icons::openLog(), QStringLiteral("Open Log"), mLogRow);
    logLayout->addWidget(mOpenLogButton);
    logLayout->addStretch(1);
    mLogRow->hide();

    mRecoverSelectedButton = new QPushButton(QStringLiteral("Recover selected"), this);
    mRecoverAllButton = new QPushButton(QStringLiteral("Recover all"), this);
    mRecoverSelectedButton->hide();
    mRecoverAllButton->hide();

    // Names for tests and style sheets.
    mEmptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    mTotalBar->setObjectName(QStringLiteral("totalProgressBar"));
    mPercentLabel->setObjectName(QStringLiteral("percentLabel"));
    mActiveValue->setObjectName(QStringLiteral("activeTasksValue"));
    mRemainingValue->setObjectName(QStringLiteral("remainingTasksValue"));
    mSpeedValue->setObjectName(QStringLiteral("averageSpeedValue"));
    mTimeRemainingValue->setObjectName(QStringLiteral("timeRemainingValue"));
    mTimeAbsoluteValue->setObjectName(QStringLiteral("timeAbsoluteValue"));
    mFinalStatusLabel->setObjectName(QStringLiteral("finalStatusLabel"));
    mFinalRow->setObjectName(QStringLiteral("finalRow"));
    mLogRow->setObjectName(QStringLiteral("logRow"));
    mSeparator->setObjectName(QStringLiteral("progressSeparator"));
    mTotalRow->setObjectName(QStringLiteral("totalRow"));
    mStatistics->setObjectName(QStringLiteral("statistics"));
    mButtonRow->setObjectName(QStringLiteral("buttonRow"));
    mPauseButton->setObjectName(QStringLiteral("pauseButton"));
    mAbortButton->setObjectName(QStringLiteral("abortButton"));
    mOpenLogButton->setObjectName(QStringLiteral("openLogButton"));

    int row = 0;
    for (QWidget* w : {static_cast<QWidget*>(mEmptyLabel), static_cast<QWidget*>(mList),
                       static_cast<QWidget*>(mSeparator), mTotalRow, mStatistics, mFinalRow, mButtonRow, mLogRow})
        grid->addWidget(w, row++, 0);

    setFocusPolicy(Qt::StrongFocus);

    connect(mPauseButton, &QPushButton::clicked, this, &RecoveryProgressView::onPauseRecoverClicked);
    connect(mAbortButton, &QPushButton::clicked, this, &RecoveryProgressView::confirmAbort);
    connect(mOpenLogButton, &QPushButton::clicked, this, &RecoveryProgressView::openLog);
    connect(mRecoverSelectedButton, &QPushButton::clicked, this, [this] {
        QStringList paths = selectedOutputPaths();
        emit triggerRecoverClips(paths);
    });
    connect(mRecoverAllButton, &QPushButton::clicked, this, [this] {
        mList->selectAll();
        QStringList paths = selectedOutputPaths();
        emit triggerRecoverClips(paths);
    });
    connect(mList, &QListView::customContextMenuRequested, this, &RecoveryProgressView::onContextMenuRequested);
    connect(mList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&) {
                refreshPauseButton();
                onListSelectionChanged(selected);
            });
    connect(mModel, &QAbstractItemModel::modelReset, this, &RecoveryProgressView::onListUpdated);
    connect(mModel, &QAbstractItemModel::dataChanged, this, &RecoveryProgressView::onListUpdated);
    connect(mModel, &QAbstractItemModel::rowsInserted, this, &RecoveryProgressView::onListUpdated);
    connect(mModel, &QAbstractItemModel::rowsRemoved, this, &RecoveryProgressView::onListUpdated);
}

void RecoveryProgressView::fitPair(QLabel* first, QLabel* second)
{
    const QFontMetrics metrics(first->font());
    const int width = std::max(metrics.horizontalAdvance(first->text()), metrics.horizontalAdvance(second->text())) + 5;
    first->setFixedWidth(width);
    second->setFixedWidth(width);
}

QStandardItem* RecoveryProgressView::findRow(const QString& outputPath) const
{
    const QModelIndex index = indexOfOutputPath(outputPath);
    return index.isValid() ? mModel->itemFromIndex(index) : nullptr;
}

QModelIndex RecoveryProgressView::indexOfOutputPath(const QString& outputPath) const
{
    for (int row = 0; row < mModel->rowCount(); ++row) {
        const QModelIndex index = mModel->index(row, 0);
        if (index.data(RecoveryEnums::OUTPUT_PATH).toString() == outputPath)
            return index;
    }
    return {};
}

QStandardItemModel* RecoveryProgressView::itemModel() const { return mModel; }

QStringList RecoveryProgressView::selectedOutputPaths() const
{
    QStringList paths;
    for (const QModelIndex& index : mList->selectionModel()->selectedIndexes())
        paths.append(index.data(RecoveryEnums::OUTPUT_PATH).toString());
    return paths;
}

bool RecoveryProgressView::isUnfinished(const QModelIndex& index)
{
    const int state = index.data(RecoveryEnums::PROGRESS_STATE).toInt();
    return state == RecoveryEnums::NOTSTARTED || state == RecoveryEnums::INPROGRESS || state == RecoveryEnums::PAUSED;
}

bool RecoveryProgressView::isUnfinishedRow(const QString& outputPath) const
{
    const QModelIndex index = indexOfOutputPath(outputPath);
    return index.isValid() && isUnfinished(index);
}

QStringList RecoveryProgressView::controlTargets() const
{
    // A finished row has no job left to pause or abort: selecting one to open its clip must not turn
    // the buttons away from the jobs that run.
    QStringList paths;
    for (const QModelIndex& index : mList->selectionModel()->selectedIndexes())
        if (isUnfinished(index))
            paths.append(index.data(RecoveryEnums::OUTPUT_PATH).toString());
    return paths;
}

int RecoveryProgressView::countRows(std::initializer_list<RecoveryEnums::ProgressState> states) const
{
    int count = 0;
    for (int row = 0; row < mModel->rowCount(); ++row) {
        const int state = mModel->index(row, 0).data(RecoveryEnums::PROGRESS_STATE).toInt();
        if (std::any_of(states.begin(), states.end(), [state](auto s) { return static_cast<int>(s) == state; }))
            ++count;
    }
    return count;
}

void RecoveryProgressView::addClip(const QString& sourcePath, const QString& outputPath)
{
    if (QStandardItem* existing = findRow(outputPath)) {
        const int state = existing->data(RecoveryEnums::PROGRESS_STATE).toInt();
        if (state != RecoveryEnums::SUCCEEDED && state != RecoveryEnums::FAILED && state != RecoveryEnums::PARTIAL)
            return;
        mModel->removeRow(existing->row());
    }
    auto* item = new QStandardItem(Icons::clip(), QFileInfo(outputPath).fileName());
    item->setToolTip(outputPath);
    item->setData(outputPath, RecoveryEnums::OUTPUT_PATH);
    item->setData(sourcePath, RecoveryEnums::SOURCE_PATH);
    item->setData(static_cast<int>(RecoveryEnums::NOTSTARTED), RecoveryEnums::PROGRESS_STATE);
    item->setData(-1, RecoveryEnums::FRAME_COUNT);
    item->setData(-1, RecoveryEnums::PROGRESS);
    item->setData(0, RecoveryEnums::SPEED);
    item->setData(QVariant::fromValue<qulonglong>(0), RecoveryEnums::FRAMES_WRITTEN);
    // The delegate's square is lower than a line of text: a row holds the line, its icon and the circle.
    const int lineHeight = std::max({mList->fontMetrics().height(), mList->iconSize().height(), scaledFontSize(15)});
    item->setSizeHint(QSize(scaledFontSize(15), lineHeight + 8));
    item->setEditable(false);
    mModel->appendRow(item);
    mAborted = false;
}

void RecoveryProgressView::setRowState(const QString& outputPath, RecoveryEnums::ProgressState state)
{
    if (QStandardItem* item = findRow(outputPath))
        item->setData(static_cast<int>(state), RecoveryEnums::PROGRESS_STATE);
    switch (state) {
    case RecoveryEnums::PAUSED:
    case RecoveryEnums::NOTSTARTED:
        break;
    case RecoveryEnums::INPROGRESS:
        mFinished = false;
        break;
    case RecoveryEnums::FAILED:
    case RecoveryEnums::PARTIAL:
    case RecoveryEnums::SUCCEEDED:
        // While another job is unfinished (a paused one too), its Pause and Abort stay in view.
        if (countRows({RecoveryEnums::NOTSTARTED, RecoveryEnums::INPROGRESS, RecoveryEnums::PAUSED}) == 0)
            showFinalStatus(state == RecoveryEnums::SUCCEEDED);
        break;
    }
    updateActiveTasks();
    updateRemainingTasks();
    refreshPauseButton();
}

void RecoveryProgressView::setRowKeptPath(const QString& outputPath, const QString& keptPath, bool unchecked)
{
    QStandardItem* item = findRow(outputPath);
    if (!item || keptPath.isEmpty())
        return;
    item->setData(keptPath, RecoveryEnums::KEPT_PATH);
    item->setText(QFileInfo(keptPath).fileName());
    item->setToolTip(unchecked
            ? QStringLiteral("The clip could not be checked after its recovery, so whether its file was replaced "
                             "meanwhile is not known: the frames read are kept in %1")
                  .arg(keptPath)
            : QStringLiteral("Recovery aborted: the frames written so far are kept in %1").arg(keptPath));
}

void RecoveryProgressView::setRowFramesWritten(const QString& outputPath, std::uint64_t frames)
{
    if (QStandardItem* item = findRow(outputPath))
        item->setData(QVariant::fromValue<qulonglong>(frames), RecoveryEnums::FRAMES_WRITTEN);
}

void RecoveryProgressView::setRowSpeed(const QString& outputPath, int fps)
{
    if (QStandardItem* item = findRow(outputPath))
        item->setData(fps, RecoveryEnums::SPEED);
}

void RecoveryProgressView::onProgressStateUpdateRequested(QString outputPath, RecoveryEnums::ProgressState progress)
{
    setRowState(outputPath, progress);
}

void RecoveryProgressView::showProgressPart(bool visible)
{
    mSeparator->setVisible(visible);
    mTotalRow->setVisible(visible);
    mStatistics->setVisible(visible);
    mButtonRow->setVisible(visible);
}

void RecoveryProgressView::showFinalStatus(bool succeeded)
{
    mFinished = true;
    QColor colour(0, 179, 59);
    if (succeeded) {
        mFinalStatusLabel->setText(QStringLiteral("Recovery finished"));
    } else {
        mFinalStatusLabel->setText(mAborted ? QStringLiteral("Recovery aborted") : QStringLiteral("Recovery finished with Errors"));
        colour = QColor(255, 0, 0);
    }
    QPalette palette = mFinalStatusLabel->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, colour);
    mFinalStatusLabel->setPalette(palette);
    mLogRow->setVisible(!succeeded);
    showProgressPart(false);
    mFinalRow->show();
    refreshPauseButton();
}

void RecoveryProgressView::onListUpdated()
{
    setEmptyState(mModel->rowCount() == 0);
    updateActiveTasks();
    updateRemainingTasks();
    refreshPauseButton();
}

void RecoveryProgressView::setEmptyState(bool empty)
{
    if (empty) {
        mEmptyLabel->show();
        mList->hide();
        showProgressPart(false);
        mFinalRow->hide();
        mLogRow->hide();
        updateGeometry();
        return;
    }
    mEmptyLabel->hide();
    mList->show();
    if (mFinished) {
        refreshPauseButton();
    } else {
        showProgressPart(true);
        mFinalRow->hide();
        mLogRow->hide();
    }
    updateGeometry();
}

void RecoveryProgressView::setTotalProgress(int percent)
{
    mTotalBar->setValue(percent);
    mPercentLabel->setText(mTotalBar->text());
}

void RecoveryProgressView::updateActiveTasks()
{
    // A row appears when its job has started: before its first frame it already runs (reading the clip).
    mActiveValue->setText(QString::number(countRows({RecoveryEnums::NOTSTARTED, RecoveryEnums::INPROGRESS})));
    fitPair(mActiveValue, mSpeedValue);
}

void RecoveryProgressView::updateRemainingTasks()
{
    mRemainingValue->setText(QString::number(countRows({RecoveryEnums::PAUSED})));
    fitPair(mRemainingValue, mTimeRemainingValue);
}

void RecoveryProgressView::setAverageSpeed(double fps)
{
    mSpeedValue->setText(QString::number(fps, 'f', 1) + QStringLiteral(" fps"));
    fitPair(mActiveValue, mSpeedValue);
}

void RecoveryProgressView::setTimeRemaining(QTime time)
{
    mTimeRemainingValue->setText(timeText(time));
    fitPair(mRemainingValue, mTimeRemainingValue);
}

void RecoveryProgressView::setTimeAbsolute(QTime time) { mTimeAbsoluteValue->setText(timeText(time)); }

bool RecoveryProgressView::isRunning(const QModelIndex& index)
{
    const int state = index.data(RecoveryEnums::PROGRESS_STATE).toInt();
    return state == RecoveryEnums::NOTSTARTED || state == RecoveryEnums::INPROGRESS;
}

bool RecoveryProgressView::isPaused(const QModelIndex& index)
{
    return index.data(RecoveryEnums::PROGRESS_STATE).toInt() == RecoveryEnums::PAUSED;
}

QStringList RecoveryProgressView::reachedRows(bool (*inState)(const QModelIndex&)) const
{
    QList<QModelIndex> rows;
    for (const QModelIndex& index : mList->selectionModel()->selectedIndexes())
        if (isUnfinished(index))
            rows.append(index);
    if (rows.isEmpty())
        for (int row = 0; row < mModel->rowCount(); ++row)
            rows.append(mModel->index(row, 0));
    QStringList paths;
    for (const QModelIndex& index : std::as_const(rows))
        if (inState(index))
            paths.append(index.data(RecoveryEnums::OUTPUT_PATH).toString());
    return paths;
}

bool RecoveryProgressView::pauseButtonResumes() const { return !reachedRows(&isPaused).isEmpty(); }

void RecoveryProgressView::refreshPauseButton()
{
    const bool resumes = pauseButtonResumes();
    mPauseButton->setText(resumes ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    mPauseButton->setIcon(resumes ? Icons::play() : Icons::pause());
    mPauseButton->setChecked(resumes);
    if (resumes != mResumes) {
        mResumes = resumes;
        emit pauseButtonChanged(resumes);
    }
}

void RecoveryProgressView::simulatePauseRecoverClick() { mPauseButton->click(); }

void RecoveryProgressView::simulateAbortRecoverClick() { mAbortButton->click(); }

void RecoveryProgressView::onPauseRecoverClicked()
{
    // The press does what the button reads, decided by the same rows.
    if (pauseButtonResumes()) {
        QStringList paths = reachedRows(&isPaused);
        emit triggerResumeRecover(paths);
    } else {
        QStringList paths = reachedRows(&isRunning);
        if (!paths.isEmpty())
            emit triggerPauseRecover(paths);
    }
    refreshPauseButton();
}

void RecoveryProgressView::confirmAbort()
{
    // The question concerns the jobs it reaches when it opens: the selected unfinished ones, or every job
    // when the selection holds none. Jobs that end meanwhile never turn it to others.
    const QStringList chosen = controlTargets();
    const auto concerned = [this, chosen] {
        if (chosen.isEmpty())
            return reachedRows(&isUnfinished);
        QStringList left = chosen;
        left.removeIf([this](const QString& path) { return !isUnfinishedRow(path); });
        return left;
    };
    // The jobs the abort reaches hold still while the user decides; "Continue Saving" wakes exactly those.
    QStringList held = reachedRows(&isRunning);
    if (!held.isEmpty())
        emit triggerPauseRecover(held);
    CustomMessageBox box(CustomMessageBox::Question, QStringLiteral("Abort Saving Process?"),
                         abortQuestionFor(concerned()), nullptr);
    box.setInformativeText(QStringLiteral("Do you want to abort the saving process?"));
    // Updates of the jobs still on their way when the question opened change what is kept; when every job
    // it concerns has ended, there is nothing left to abort and the question is withdrawn.
    const auto refresh = [this, &box, concerned] {
        const QStringList left = concerned();
        if (left.isEmpty())
            box.reject();
        else
            box.setText(abortQuestionFor(left));
    };
    connect(mModel, &QAbstractItemModel::dataChanged, &box, refresh);
    connect(mModel, &QAbstractItemModel::rowsRemoved, &box, refresh);
    box.addButton(
        QStringLiteral("Abort"),
        [this, &box, chosen, concerned] {
            // Every job when none was chosen; otherwise only the chosen ones still unfinished.
            if (chosen.isEmpty()) {
                abortJobs({});
            } else if (const QStringList left = concerned(); !left.isEmpty()) {
                abortJobs(left);
            }
            box.accept();
        },
        CustomMessageBox::Danger);
    box.addButton(
        QStringLiteral("Continue Saving"),
        [this, &box, &held] {
            box.reject();
            held.removeIf([this](const QString& path) { return !isUnfinishedRow(path); });
            if (!held.isEmpty())
                emit triggerResumeRecover(held);
        },
        CustomMessageBox::Default);
    box.exec();
}

QString RecoveryProgressView::abortQuestion() const { return abortQuestionFor(reachedRows(&isUnfinished)); }

QString RecoveryProgressView::abortQuestionFor(const QStringList& paths) const
{
    const QString head = QStringLiteral("The file recovery process is still in progress.\nIf you abort now, ");
    if (paths.isEmpty())
        return head + QStringLiteral("the frames written so far are kept beside the recovered clip, in a file whose "
                                     "name ends in \"_partial\".");
    // A job that has written nothing keeps no file; the others take the name the engine will give.
    QStringList kept;
    for (const QString& path : std::as_const(paths)) {
        if (indexOfOutputPath(path).data(RecoveryEnums::FRAMES_WRITTEN).toULongLong() == 0)
            continue;
        const QString partial = RecoveryOutputName::freePartialPath(path);
        if (!partial.isEmpty())
            kept.append(partial);
    }
    if (kept.isEmpty())
        return head + QStringLiteral("no file is kept, as no frame has been written yet.");
    QString text = head + QStringLiteral("the frames written so far are kept");
    text += kept.size() == 1 ? QStringLiteral(" in:") : QStringLiteral(" in these files:");
    const qsizetype shown = std::min<qsizetype>(kept.size(), kAbortQuestionPaths);
    for (qsizetype i = 0; i < shown; ++i)
        text += QLatin1Char('\n') + kept[i];
    if (kept.size() > shown)
        text += QStringLiteral("\nand %1 more beside their recovered clips").arg(kept.size() - shown);
    return text;
}

void RecoveryProgressView::onAbortRecoverClicked() { abortJobs(controlTargets()); }

void RecoveryProgressView::abortJobs(QStringList paths)
{
    mAborted = true;
    emit triggerAbortRecover(paths);
}

void RecoveryProgressView::onRemoveSelectionRequested()
{
    QStringList paths = selectedOutputPaths();
    emit triggerRemoveClips(paths);
    QList<int> rows;
    for (const QModelIndex& index : mList->selectionModel()->selectedIndexes())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int row : rows)
        mModel->removeRow(row);
}

void RecoveryProgressView::onRemoveFinishedRequested()
{
    QStringList paths;
    QList<int> rows;
    for (int row = mModel->rowCount() - 1; row >= 0; --row) {
        const QModelIndex index = mModel->index(row, 0);
        if (index.data(RecoveryEnums::PROGRESS_STATE).toInt() == RecoveryEnums::SUCCEEDED) {
            paths.append(index.data(RecoveryEnums::OUTPUT_PATH).toString());
            rows.append(row);
        }
    }
    emit triggerRemoveClips(paths);
    for (int row : rows)
        mModel->removeRow(row);
}

void RecoveryProgressView::onRemoveAllRequested()
{
    mList->selectAll();
    QStringList paths = selectedOutputPaths();
    emit triggerRemoveClips(paths);
    mModel->clear();
}

void RecoveryProgressView::onListSelectionChanged(QItemSelection selected) { emit triggerListSelectionChanged(selected); }

QMenu* RecoveryProgressView::createContextMenu(const QPoint& position)
{
    const QModelIndex index = mList->indexAt(position);
    if (!index.isValid())
        return nullptr;
    const QString sourcePath = index.data(RecoveryEnums::SOURCE_PATH).toString();
    const QString outputPath = index.data(RecoveryEnums::OUTPUT_PATH).toString();
    const QStandardItem* row = findRow(outputPath);
    const int state = row ? row->data(RecoveryEnums::PROGRESS_STATE).toInt() : -1;
    // An aborted row offers the file that keeps its frames.
    const QString keptPath = row ? row->data(RecoveryEnums::KEPT_PATH).toString() : QString();
    const bool partial = state == RecoveryEnums::PARTIAL && !keptPath.isEmpty();
    const bool succeeded = state == RecoveryEnums::SUCCEEDED || partial;
    const QString recoveredPath = partial ? keptPath : outputPath;
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Open Source Clip")), &QAction::triggered, this, [this, sourcePath] {
        if (!sourcePath.isEmpty())
            emit openClipInViewer(sourcePath);
    });
    QAction* openRecovered = menu->addAction(QStringLiteral("Open Recovered Clip"));
    connect(openRecovered, &QAction::triggered, this, [this, recoveredPath] {
        if (!recoveredPath.isEmpty())
            emit openClipInViewer(recoveredPath);
    });
    QAction* reveal = menu->addAction(QStringLiteral("Show in Finder"));
    connect(reveal, &QAction::triggered, this, [recoveredPath] { FileReveal::reveal(recoveredPath); });
    openRecovered->setEnabled(succeeded);
    reveal->setEnabled(succeeded);
    return menu;
}

void RecoveryProgressView::onContextMenuRequested(const QPoint& position)
{
    QMenu* menu = createContextMenu(position);
    if (!menu)
        return;
    menu->exec(mList->viewport()->mapToGlobal(position));
    menu->deleteLater();
}

void RecoveryProgressView::openLog()
{
    if (!mMainWindow)
        return;
    for (QDockWidget* dock : mMainWindow->findChildren<QDockWidget*>()) {
        if (dock->objectName() == QLatin1String("LogWidget")) {
            dock->show();
            dock->raise();
            dock->setFloating(true);
            return;
        }
    }
}

QSize RecoveryProgressView::minimumSizeHint() const
{
    if (!mEmptyLabel->isHidden())
        return {250, 200};
    return layout()->minimumSize();
}
