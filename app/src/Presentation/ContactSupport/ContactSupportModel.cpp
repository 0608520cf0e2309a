#include "Presentation/ContactSupport/ContactSupportModel.h"

ContactSupportModel::ContactSupportModel(QObject* parent) : QObject(parent) {}

QString ContactSupportModel::name() const
{
    std::lock_guard lock(mMutex);
    return mName;
}

void ContactSupportModel::setName(const QString& name)
{
    std::lock_guard lock(mMutex);
    mName = name;
}

QString ContactSupportModel::email() const
{
    std::lock_guard lock(mMutex);
    return mEmail;
}

void ContactSupportModel::setEmail(const QString& email)
{
    std::lock_guard lock(mMutex);
    mEmail = email;
}

QString ContactSupportModel::bugMessage() const
{
    std::lock_guard lock(mMutex);
    return mBugMessage;
}

void ContactSupportModel::setBugMessage(const QString& message)
{
    std::lock_guard lock(mMutex);
    mBugMessage = message;
}

QString ContactSupportModel::feedBackMessage() const
{
    std::lock_guard lock(mMutex);
    return mFeedBackMessage;
}

void ContactSupportModel::setFeedBackMessage(const QString& message)
{
    std::lock_guard lock(mMutex);
    mFeedBackMessage = message;
}

bool ContactSupportModel::includeDiagnostics() const
{
    std::lock_guard lock(mMutex);
    return mIncludeDiagnostics;
}

void ContactSupportModel::setIncludeDiagnostics(bool include)
{
    std::lock_guard lock(mMutex);
    mIncludeDiagnostics = include;
}

QList<DropAreaAttachment> ContactSupportModel::attachments() const
{
    std::lock_guard lock(mMutex);
    return mAttachments;
}

void ContactSupportModel::setAttachments(const QList<DropAreaAttachment>& attachments)
{
    {
        std::lock_guard lock(mMutex);
        mAttachments = attachments;
    }
    emit attachmentsUpdated(attachments);
}
