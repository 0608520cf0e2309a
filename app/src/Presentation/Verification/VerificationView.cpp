/*
 * Lays out the job table, the action buttons and the result text, and turns clicks into signals
 * that carry job ids. It takes no decisions of its own: the owner sets the model, listens to
 * selectionChanged and answers with setDetails() and setActionsEnabled(). Ids rather than row
 * numbers go out, so a request stays right when rows move.
 */
#include "Presentation/Verification/VerificationView.h"

#include "Presentation/Verification/VerificationModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

VerificationView::VerificationView(QWidget* parent)
    : QWidget(parent),
      mTable(new QTableView(this)),
      mDetails(new QPlainTextEdit(this)),
      mPause(new QPushButton(QStringLiteral("Pause"), this)),
      mResume(new QPushButton(QStringLiteral("Resume"), this)),
      mCancel(new QPushButton(QStringLiteral("Cancel"), this)),
      mRemoveFinished(new QPushButton(QStringLiteral("Remove Finished"), this)),
      mSaveReport(new QPushButton(QStringLiteral("Save Report…"), this))
{
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mTable->verticalHeader()->hide();
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->setAccessibleName(QStringLiteral("Verification jobs"));
    mDetails->setReadOnly(true);
    mDetails->setAccessibleName(QStringLiteral("Verification result"));
    mDetails->setPlaceholderText(QStringLiteral("Select a job to see its result."));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {mPause, mResume, mCancel, mRemoveFinished, mSaveReport}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    // Table and details share the spare height 3 to 2; the button row keeps its own height.
    layout->addWidget(mTable, 3);
    layout->addLayout(buttons);
    layout->addWidget(mDetails, 2);
    // Nothing is selected yet. Remove Finished is not part of this and stays enabled, as it does
    // not depend on the selection.
    setActionsEnabled(false, false, false, false);

    connect(mPause, &QPushButton::clicked, this, [this] { emit pauseRequested(selectedJobIds()); });
    connect(mResume, &QPushButton::clicked, this, [this] { emit resumeRequested(selectedJobIds()); });
    connect(mCancel, &QPushButton::clicked, this, [this] { emit cancelRequested(selectedJobIds()); });
    connect(mRemoveFinished, &QPushButton::clicked, this, &VerificationView::removeFinishedRequested);
    connect(mSaveReport, &QPushButton::clicked, this, [this] {
        const QList<int> ids = selectedJobIds();
        if (!ids.isEmpty()) emit saveReportRequested(ids.first());
    });
}

void VerificationView::setModel(VerificationModel* model)
{
    mTable->setModel(model);
    // The table creates its selection model in setModel(), so this connection can only be made
    // afterwards.
    connect(mTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, &VerificationView::selectionChanged);
    // A reset clears the selection without the selection model emitting selectionChanged, so it is
    // reported from here. Otherwise the details and buttons would keep showing a job that is no
    // longer selected.
    connect(model, &QAbstractItemModel::modelReset, this, &VerificationView::selectionChanged);
}

QList<int> VerificationView::selectedJobIds() const
{
    QList<int> ids;
    // Null until a model has been set; the result is then an empty list.
    if (mTable->selectionModel() == nullptr) return ids;
    // Yields one index per fully selected row, which whole-row selection ensures. The order is
    // that of the selection model, so the first id need not belong to the topmost row.
    for (const QModelIndex& row : mTable->selectionModel()->selectedRows())
        ids << row.data(VerificationModel::JobIdRole).toInt();
    return ids;
}

void VerificationView::setDetails(const QString& text)
{
    // The presenter calls this at every refresh. Setting equal text again would throw away the
    // reader's cursor, selection and scroll position.
    if (mDetails->toPlainText() != text) mDetails->setPlainText(text);
}

void VerificationView::setActionsEnabled(bool pause, bool resume, bool cancel, bool save)
{
    mPause->setEnabled(pause);
    mResume->setEnabled(resume);
    mCancel->setEnabled(cancel);
    mSaveReport->setEnabled(save);
}
