#pragma once

#include "Presentation/DropArea/DropAreaAttachment.h"

#include <QList>
#include <QObject>
#include <QString>

#include <mutex>

// What the user entered in the contact-support form. Every access copies under one mutex; only
// setAttachments emits, after unlocking. Kept for the life of the application.
class ContactSupportModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString email READ email WRITE setEmail)
    Q_PROPERTY(QString bugMessage READ bugMessage WRITE setBugMessage)
    Q_PROPERTY(QString feedBackMessage READ feedBackMessage WRITE setFeedBackMessage)
    Q_PROPERTY(bool includeDiagnostics READ includeDiagnostics WRITE setIncludeDiagnostics)
public:
    explicit ContactSupportModel(QObject* parent);

    QString name() const;
    void setName(const QString& name);
    QString email() const;
    void setEmail(const QString& email);
    QString bugMessage() const;
    void setBugMessage(const QString& message);
    QString feedBackMessage() const;
    void setFeedBackMessage(const QString& message);
    bool includeDiagnostics() const;
    void setIncludeDiagnostics(bool include);
    QList<DropAreaAttachment> attachments() const;
    void setAttachments(const QList<DropAreaAttachment>& attachments);

signals:
    void attachmentsUpdated(const QList<DropAreaAttachment>& attachments);

private:
    // One field copied out or assigned under the mutex.
    template <typename T>
    T read(const T& field) const
    {
        std::lock_guard lock(mMutex);
        return field;
    }
    template <typename T>
    void write(T& field, const T& value)
    {
        std::lock_guard lock(mMutex);
        field = value;
    }

    mutable std::mutex mMutex; // guards every field below
    QString mName;
    QString mEmail;
    QString mBugMessage;
    QString mFeedBackMessage;
    bool mIncludeDiagnostics = false;
    QList<DropAreaAttachment> mAttachments;
};
