/*
 * Carries edits from the support form into the model and a press of Send through to the crash
 * reporter. Sending takes several steps: the local online check, an asynchronous check of the
 * service, validation of the form, and then the hand-over with the accepted attachments. Each
 * subject has its own message draft in the model, and the combo box's current index decides which
 * one is read or written. The view or the model may be destroyed first; the handlers test their
 * pointers before using them.
 */
#include "Presentation/ContactSupport/ContactSupportPresenter.h"

#include "CrashReporting/CrashReporting.h"
#include "Presentation/ContactSupport/ContactSupportModel.h"
#include "Presentation/ContactSupport/ContactSupportView.h"
#include "Presentation/ContactSupport/NetworkChecker.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/Dialogs/ErrorDialog.h"
#include "Presentation/DropArea/DropAreaWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>

ContactSupportPresenter::ContactSupportPresenter(ContactSupportView* view, ContactSupportModel* model, QObject* parent)
    : QObject(parent)
    , mView(view)
    , mModel(model)
    , mValidator(allowedAttachmentSuffixes(), 0)
    , mConfig(CrashReportConfig::load())
{
    if (mModel) {
        connect(mModel, SIGNAL(destroyed()), this, SLOT(onModelDestroyed()));
    }
    if (mView) {
        connect(mView, SIGNAL(destroyed()), this, SLOT(onGuiDestroyed()));
    }
    // With either one missing nothing is wired and mChecker stays null. onSendSupportClicked
    // returns on the same condition, so it does not reach the checker.
    if (!mView || !mModel) {
        return;
    }
    connect(mView->subjectSelection(), SIGNAL(currentIndexChanged(int)), this, SLOT(onViewSubjectEdited(int)));
    connect(mView, SIGNAL(onMessageTextEdited(QString)), this, SLOT(onViewMessageEdited(QString)));
    connect(mView->saveReportButton(), SIGNAL(clicked()), this, SLOT(onSaveReportClicked()));
    connect(mView->sendSupportButton(), SIGNAL(clicked()), this, SLOT(onSendSupportClicked()));
    connect(mView->nameInput(), SIGNAL(textEdited(QString)), this, SLOT(onNameTextEdited(QString)));
    connect(mView->emailInputEdit(), SIGNAL(textEdited(QString)), this, SLOT(onEmailTextEdited(QString)));
    // stateChanged also fires for setChecked, so the defaults set by initModel and
    // onViewSubjectEdited reach the model just like the user's clicks.
    connect(mView->includeDataCheckbox(), &QCheckBox::stateChanged, this, [this](int state) {
        if (mModel) {
            mModel->setIncludeDiagnostics(state == Qt::Checked);
        }
    });

    DropAreaWidget* drop = mView->dropzone();
    QStringList patterns;
    for (const QString& suffix : allowedAttachmentSuffixes()) {
        patterns << QStringLiteral("*.") + suffix;
    }
    drop->setFileFilter(patterns.join(QLatin1Char(' ')));
    drop->setMaxFiles(kMaxAttachments);
    drop->setWarningText(tr("Some Files have been rejected!"));
    drop->setWarningVisible(false, false);
    // Takes the whole list from the drop area instead of the signal's arguments, because the total
    // size makes each file's verdict depend on the files before it.
    const auto revalidate = [this] {
        if (mView) {
            onAttachmentListChanged(mView->dropzone()->attachments());
        }
    };
    connect(drop, &DropAreaWidget::filesDropped, this, revalidate);
    // A removed row must not be sent, and may free room for the others.
    connect(drop, &DropAreaWidget::rowsRemoved, this, revalidate);

    // Runs after the connections: ticking the checkbox in there has to reach the model, whose
    // includeDiagnostics starts as false.
    initModel();
    mChecker = new NetworkChecker(this);
    mIsOnline = [checker = mChecker] { return checker->isOnline(); };
}

void ContactSupportPresenter::initModel()
{
    // The drafts go into the model before the text field is filled from it. Filling the field
    // sends the text back through onViewMessageEdited, which then stores the same draft again.
    mModel->setBugMessage(ContactSupportView::messageTemplate(0));
    mModel->setFeedBackMessage(ContactSupportView::messageTemplate(1));
    mView->includeDataCheckbox()->setChecked(true);
    mView->messageText()->setPlainText(mModel->bugMessage());
}

void ContactSupportPresenter::setViewVisible(bool visible)
{
    if (!mView) {
        return;
    }
    if (visible) {
        mView->showNormal();
        // The keys (Escape closes the form) go to it also where no window manager activates windows.
        mView->raise();
        mView->activateWindow();
    } else {
        mView->hide();
    }
}

void ContactSupportPresenter::setOnlineCheck(std::function<bool()> isOnline) { mIsOnline = std::move(isOnline); }

void ContactSupportPresenter::onGuiDestroyed() { mView = nullptr; }

void ContactSupportPresenter::onModelDestroyed() { mModel = nullptr; }

void ContactSupportPresenter::onNameTextEdited(const QString& text)
{
    if (mModel) {
        mModel->setName(text);
    }
}

void ContactSupportPresenter::onEmailTextEdited(const QString& text)
{
    if (mModel) {
        mModel->setEmail(text);
    }
}

void ContactSupportPresenter::onViewSubjectEdited(int index)
{
    if (!mView || !mModel) {
        return;
    }
    // The combo box already has the new index here, so when setPlainText below reports its text,
    // onViewMessageEdited stores it under the new subject and the other draft stays untouched.
    mView->messageLabel()->setText(ContactSupportView::messageLabelText(index));
    if (index == 0) {
        mView->messageText()->setPlainText(mModel->bugMessage());
        // Each subject brings its own default, on for a bug report and off for feedback; a choice
        // made before the switch is not kept.
        mView->includeDataCheckbox()->setChecked(true);
    } else if (index == 1) {
        mView->messageText()->setPlainText(mModel->feedBackMessage());
        mView->includeDataCheckbox()->setChecked(false);
    }
}

void ContactSupportPresenter::onViewMessageEdited(const QString& text)
{
    if (!mModel) {
        return;
    }
    switch (subject()) {
    case 0: mModel->setBugMessage(text); break;
    case 1: mModel->setFeedBackMessage(text); break;
    default: break;
    }
}

void ContactSupportPresenter::onIncludeDiagnosticEdited(bool include)
{
    if (mModel) {
        mModel->setIncludeDiagnostics(include);
    }
}

// -1 stands both for a destroyed view and for a combo box without a current item. The switches on
// it treat that as no subject: nothing is stored and no message is valid.
int ContactSupportPresenter::subject() const { return mView ? mView->subjectSelection()->currentIndex() : -1; }

bool ContactSupportPresenter::isMessageValid() const
{
    if (!mModel) {
        return false;
    }
    // The feedback template is empty, so that case refuses an empty message; for a bug report the
    // untouched list of questions is refused.
    switch (subject()) {
    case 0: return mModel->bugMessage() != ContactSupportView::messageTemplate(0);
    case 1: return mModel->feedBackMessage() != ContactSupportView::messageTemplate(1);
    default: return false;
    }
}

void ContactSupportPresenter::showMissingFieldsDialog()
{
    ErrorDialog dialog(mView, tr("Missing Required Fields"), tr("Some required fields are missing or incomplete:"),
        tr("\u2022 Email\n\u2022 Message"),
        tr("Please review the form and provide the necessary information before submitting."));
    dialog.exec();
}

void ContactSupportPresenter::onSaveReportClicked()
{
    if (!mView || !mModel) {
        return;
    }
    if (!mView->isEmailValid() || !isMessageValid()) {
        showMissingFieldsDialog();
    }
}

void ContactSupportPresenter::onSendSupportClicked()
{
    if (!mView || !mModel) {
        return;
    }
    // An empty function counts as offline. This local answer comes first, so no request is started
    // without a connection.
    if (!mIsOnline || !mIsOnline()) {
        CustomMessageBox::warning(mView, tr("No Internet Connection"),
            tr("Contact support message can only be sent, if you are connected to the internet."));
        return;
    }
    // A check that comes back after a message went out belongs to that message: the form is not sent twice.
    QPointer<ContactSupportPresenter> self(this);
    // Two quick presses both remember 0. If the first answer leads to a sent message, the count
    // becomes 1 and the second answer is dropped; if sending failed, the count is still 0 and the
    // second answer may try again.
    const unsigned sentBefore = mSentCount;
    mChecker->checkUrl(
        mConfig.serviceBaseAddress,
        [self, sentBefore](bool reachable) {
            if (self && self->mSentCount == sentBefore) {
                self->onReachabilityChecked(reachable);
            }
        },
        kReachabilityTimeoutMs, true);
}

void ContactSupportPresenter::onReachabilityChecked(bool reachable)
{
    // The answer arrives later, when the view or the model may be gone and the user may have
    // edited the form. That is why both are tested again and the fields are validated here and not
    // at the press.
    if (!mView || !mModel) {
        return;
    }
    if (reachable) {
        qDebug().noquote() << "Contact support server is reachable.";
        if (mView->isEmailValid() && isMessageValid()) {
            sendSupportRequest();
        } else {
            showMissingFieldsDialog();
        }
        return;
    }
    qDebug().noquote() << "Contact support server is not reachable.";
    // Without a configured address the advice ends before the e-mail clause.
    CustomMessageBox::warning(mView, tr("Contact support server is not reachable!"),
        mConfig.supportEmail.isEmpty()
            ? tr("Try to send your support request later.")
            : tr("Try to send your support request later or send an email to ") + mConfig.supportEmail);
}

void ContactSupportPresenter::sendSupportRequest()
{
    QString message;
    switch (subject()) {
    case 0: message = mModel->bugMessage(); break;
    case 1: message = mModel->feedBackMessage(); break;
    default: break;
    }
    QStringList paths;
    // Refused files stay in the model with their refusal text; an empty text marks the ones to
    // send.
    for (const DropAreaAttachment& attachment : mModel->attachments()) {
        if (attachment.message.isEmpty()) {
            paths << attachment.path;
        }
    }
    const CrashReporting::SupportResult result = CrashReporting::sendSupportMessage(
        message, mModel->email(), mModel->name(), mModel->includeDiagnostics(), paths, &mKeptId);
    if (result == CrashReporting::SupportResult::Sent) {
        // Counted before the form closes, so answers still pending from earlier presses no longer
        // match.
        ++mSentCount;
        mView->close();
        return;
    }
    // The form stays open with the message; a kept one is replaced by the next press of Send.
    QString text = result == CrashReporting::SupportResult::Kept
        ? tr("Your message was not sent. It is kept and sent at a later start of the application.")
        : tr("Your message was not sent, and it could not be kept for a later start. It stays in this form; "
             "try to send it again later.");
    if (!mConfig.supportEmail.isEmpty()) {
        text += QLatin1Char(' ') + tr("You can also send an email to %1.").arg(mConfig.supportEmail);
    }
    CustomMessageBox::warning(mView, tr("Support message not sent"), text);
}

// Checks each file by itself and then against the running total, shows the verdicts in the drop
// area and stores the list in the model, refused files included.
void ContactSupportPresenter::onAttachmentListChanged(const QList<DropAreaAttachment>& attachments)
{
    if (!mView || !mModel) {
        return;
    }
    QList<DropAreaAttachment> checked = attachments;
    qint64 total = 0;
    for (DropAreaAttachment& attachment : checked) {
        mValidator.validate(attachment);
        if (attachment.message.isEmpty()) {
            // Files count in list order. With a limit of 5 MB, files of 3, 3 and 1 MB give totals
            // of 3, 6 and 7: the first is accepted and both others are refused, although the last
            // would have fitted beside the first.
            total += attachment.size;
            // A file refused for the total still counts, so every later one is refused too.
            if (total > kMaxTotalAttachmentBytes) {
                attachment.message = tr("Total attachment size exceeds %1 MB.").arg(kMaxTotalAttachmentBytes / (1024 * 1024));
            }
        }
    }
    // Accepted files are written too, with an empty text, so a refusal that no longer holds, for
    // instance after another row was removed, is overwritten.
    for (const DropAreaAttachment& attachment : checked) {
        mView->dropzone()->setFileMessage(attachment.path, attachment.message, !attachment.message.isEmpty());
    }
    mModel->setAttachments(checked);
}
