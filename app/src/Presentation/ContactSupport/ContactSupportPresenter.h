#pragma once

#include "CrashReporting/CrashReportConfig.h"
#include "CrashReporting/SupportAttachments.h"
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
// then hands the message to the crash reporter, and says whether a message that could not be sent
// is kept for a later start.
// Holds the view and the model without owning them.
// GUI thread only.
class ContactSupportPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxTotalAttachmentBytes = SupportAttachments::kMaxTotalBytes;
    static constexpr int kMaxAttachments = SupportAttachments::kMaxFiles;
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
    // The copy kept when Send last failed; the next press replaces it.
    QString mKeptId;
    // Messages sent; reachability answers of earlier presses are dropped once it moves on.
    unsigned mSentCount = 0;
};
