/*
 * Stores the form's entries behind getters and setters that go through read and write, so each
 * access takes the mutex once for one field. Two calls in a row are therefore not one atomic step.
 */
#include "Presentation/ContactSupport/ContactSupportModel.h"

ContactSupportModel::ContactSupportModel(QObject* parent) : QObject(parent) {}

QString ContactSupportModel::name() const { return read(mName); }

void ContactSupportModel::setName(const QString& name) { write(mName, name); }

QString ContactSupportModel::email() const { return read(mEmail); }

void ContactSupportModel::setEmail(const QString& email) { write(mEmail, email); }

QString ContactSupportModel::bugMessage() const { return read(mBugMessage); }

void ContactSupportModel::setBugMessage(const QString& message) { write(mBugMessage, message); }

QString ContactSupportModel::feedBackMessage() const { return read(mFeedBackMessage); }

void ContactSupportModel::setFeedBackMessage(const QString& message) { write(mFeedBackMessage, message); }

bool ContactSupportModel::includeDiagnostics() const { return read(mIncludeDiagnostics); }

void ContactSupportModel::setIncludeDiagnostics(bool include) { write(mIncludeDiagnostics, include); }

QList<DropAreaAttachment> ContactSupportModel::attachments() const { return read(mAttachments); }

void ContactSupportModel::setAttachments(const QList<DropAreaAttachment>& attachments)
{
    write(mAttachments, attachments);
    // write has released the mutex by now, so a directly connected slot may call attachments();
    // std::mutex is not recursive and would not allow that under the lock.
    emit attachmentsUpdated(attachments);
}
