#pragma once

#include "CrashReporting/SupportAttachments.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class DropAreaWidget;
class HorizontalSeparator;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

// The whole text, untrimmed, against the support form's e-mail pattern.
bool isValidEmailAddress(const QString& text);

// The "Contact Support" window: name, e-mail, subject, message with its 2000-character cap and
// counter, diagnostics and attachments. It marks the e-mail and message fields as the user leaves
// them; storing, validating before sending and sending are the presenter's. Built once without a
// parent, then only shown and hidden. GUI thread only.
class ContactSupportView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxMessageLength = 2000;

    // The parent is not used: the window has none.
    explicit ContactSupportView(QWidget* parent);

    static QString messageTemplate(int subject);
    static QString messageLabelText(int subject);
    static QString subjectName(int subject);

    bool isEmailValid() const;

    QComboBox* subjectSelection() const { return mSubjectSelection; }
    QLabel* messageLabel() const { return mMessageLabel; }
    QTextEdit* messageText() const { return mMessageText; }
    QLabel* messageCounter() const { return mMessageCounter; }
    QCheckBox* includeDataCheckbox() const { return mIncludeDataCheckbox; }
    DropAreaWidget* dropzone() const { return mDropzone; }
    QPushButton* saveReportButton() const { return mSaveReportButton; }
    QPushButton* sendSupportButton() const { return mSendSupportButton; }
    QLineEdit* nameInput() const { return mNameInput; }
    QLineEdit* emailInputEdit() const { return mEmailInputEdit; }
    QLabel* emailInputWarningLabel() const { return mEmailInputWarningLabel; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

signals:
    void onMessageTextEdited(const QString& text);

public slots:
    void onNameTextEdited(const QString& text);
    void onEmailTextEdited(const QString& text);
    void onSubjectEdited(int index);
    void onMessageEdited();
    void onSaveReportClicked();
    void onSendSupportClicked();
    void onIncludeDiagnosticEdited(bool checked);

private:
    void buildForm();
    void initView();

    HorizontalSeparator* mContactGroup;
    QLabel* mNameLabel;
    QLineEdit* mNameInput;
    QLabel* mEmailStaticLabel;
    QLineEdit* mEmailInputEdit;
    QLabel* mEmailInputWarningLabel;
    HorizontalSeparator* mMessageGroup;
    QLabel* mSubjectLabel;
    QComboBox* mSubjectSelection;
    QLabel* mMessageLabel;
    QTextEdit* mMessageText;
    QLabel* mMessageCounter;
    QCheckBox* mIncludeDataCheckbox;
    QLabel* mIncludeDataInfo;
    HorizontalSeparator* mAttachGroup;
    DropAreaWidget* mDropzone;
    HorizontalSeparator* mSaveGroup;
    QLabel* mSaveLaterInfo;
    QPushButton* mSaveReportButton;
    HorizontalSeparator* mSendTitle;
    QLabel* mRequiredInfo;
    QPushButton* mSendSupportButton;
};
