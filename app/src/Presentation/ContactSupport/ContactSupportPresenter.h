#pragma once

#include "CrashReporting/CrashReportConfig.h"
#include "Presentation/DropArea/DropAreaAttachment.h"
#include "Utils/AttachmentValidator.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ContactSupportModel;
class ContactSupportView;
class NetworkChecker;

// Wires the contact-support form to its model, validates the attachments and, before sending, the
// e-mail address and the message; checks that the machine is online and the support service answers,
// then hands the message to the crash reporter, and says so when the message could not be sent.
// Holds the view and the model without owning them.
// GUI thread only.
class ContactSupportPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxTotalAttachmentBytes = 5 * 1024 * 1024;
    static constexpr int kMaxAttachments = 3;
    static constexpr int kReachabilityTimeoutMs = 3000;

    ContactSupportPresenter(ContactSupportView* view, ContactSupportModel* model, QObject* parent);

    void setViewVisible(bool visible);
    // Replaces the system's answer to whether the machine is online (the network checker's).
    void setOnlineCheck(std::function<bool()> isOnline);

public slots:
    void onGuiDestroyed();
    void onModelDestroyed();
    void onNameTextEdited(const QString& text);
    void onEmailTextEdited(const QString& text);
    void onViewSubjectEdited(int index);
    void onViewMessageEdited(const QString& text);
    void onIncludeDiagnosticEdited(bool include);
    void onSaveReportClicked();
    void onSendSupportClicked();
    void onAttachmentListChanged(const QList<DropAreaAttachment>& attachments);

private:
    void initModel();
    int subject() const;
    bool isMessageValid() const;
    void showMissingFieldsDialog();
    void onReachabilityChecked(bool reachable);
    void sendSupportRequest();

    QPointer<ContactSupportView> mView;
    QPointer<ContactSupportModel> mModel;
    AttachmentValidator mValidator;
    NetworkChecker* mChecker = nullptr;
    std::function<bool()> mIsOnline;
    CrashReportConfig mConfig;
};
