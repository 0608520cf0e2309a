/*
 * Builds the contact-support window, marks required fields that are left empty or invalid, and
 * keeps the message within its length limit. The constructor creates the widgets in buildForm,
 * connects them, and then lets initView fill in texts, icons, palettes and the two subjects. Focus
 * changes arrive through eventFilter, layout changes through event, which raises the window's
 * minimum size to what the content needs. The view stores nothing beyond its widgets: message
 * edits leave as onMessageTextEdited, cut to the limit.
 */
#include "Presentation/ContactSupport/ContactSupportView.h"

#include "CrashReporting/CrashReportConfig.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/HorizontalSeparator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <regex>

namespace {

constexpr int kSectionIndent = 20;
// The least size of the window; event() raises the minimum above it when the content needs more.
constexpr int kMinimumWidth = 450;
constexpr int kMinimumHeight = 785;
constexpr int kLabelWidth = 40;
constexpr int kFieldMinWidth = 200;
// 64 characters of local part, "@" and 255 of domain.
constexpr qsizetype kMaxEmailAddressLength = 320;

// Looks the text up under one fixed translation context instead of the class's own, so
// translations for these strings must be filed under that name. A text without a translation comes
// back as it is.
QString designText(const char* text) { return QCoreApplication::translate("ContactSupportDesign", text); }

// Adds an indented column below a section title. The parent layout takes ownership of it, so the
// returned pointer is only for adding content.
QVBoxLayout* section(QVBoxLayout* parent, const char* name)
{
    auto* layout = new QVBoxLayout();
    layout->setObjectName(QLatin1String(name));
    layout->setContentsMargins(kSectionIndent, 0, 0, 0);
    parent->addLayout(layout);
    return layout;
}

QHBoxLayout* row(QVBoxLayout* parent, const char* name)
{
    auto* layout = new QHBoxLayout();
    layout->setObjectName(QLatin1String(name));
    parent->addLayout(layout);
    return layout;
}

// Hands the object back with its concrete type, so that creating, naming and storing it fit into
// one expression. It serves layouts as well as widgets.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The label's lines become its minimum height instead (see ContactSupportView::event).
void dropHeightForWidth(QLabel* label)
{
    // sizePolicy() returns a copy, so the change takes effect only once it is set back.
    QSizePolicy policy = label->sizePolicy();
    policy.setHeightForWidth(false);
    label->setSizePolicy(policy);
}

// Sets a dynamic property that style sheet rules can select on. Qt does not evaluate such rules
// again when a property changes, so the widget is unpolished and polished to take on the new look.
void setMissingRequired(QWidget* widget, bool missing)
{
    widget->setProperty("missingRequired", missing);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

// The whole text must match, and nothing is trimmed, so a leading space is refused. The part
// before the @ may hold dots, but not at its ends or two in a row. The domain needs at least one
// dot, its labels may not begin or end with a hyphen, and the last one is two or more letters.
bool isValidEmailAddress(const QString& text)
{
    // Compiled once, on the first call, and reused afterwards.
    static const std::regex pattern(
        R"(^[A-Za-z0-9_%+-]+(\.[A-Za-z0-9_%+-]+)*@([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z]{2,}$)",
        std::regex::ECMAScript);
    // The matcher recurses per character: longer texts than any address could be are refused first.
    if (text.size() > kMaxEmailAddressLength) {
        return false;
    }
    // Letters outside ASCII become several bytes in UTF-8, none of which the pattern's classes
    // list, so such addresses are refused.
    const std::string utf8 = text.toStdString();
    return std::regex_match(utf8, pattern);
}

// The parent is ignored, which makes the form a top-level window of its own; no Qt parent deletes
// it.
ContactSupportView::ContactSupportView(QWidget* /*parent*/) : QDialog(nullptr)
{
    // Has to come first, since the connections and event filters below use the widgets it creates.
    buildForm();
    connect(mSaveReportButton, SIGNAL(clicked()), this, SLOT(onSaveReportClicked()));
    connect(mSendSupportButton, SIGNAL(clicked()), this, SLOT(onSendSupportClicked()));
    connect(mSubjectSelection, SIGNAL(currentIndexChanged(int)), this, SLOT(onSubjectEdited(int)));
    connect(mMessageText, SIGNAL(textChanged()), this, SLOT(onMessageEdited()));
    connect(mIncludeDataCheckbox, SIGNAL(clicked(bool)), this, SLOT(onIncludeDiagnosticEdited(bool)));
    connect(mNameInput, SIGNAL(textEdited(QString)), this, SLOT(onNameTextEdited(QString)));
    mSubjectSelection->setCurrentIndex(-1);
    mSendSupportButton->setDefault(true);

    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // A parentless window: without this, an open form would keep the application running after the
    // main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    // The filter sees these two fields lose focus and marks them there. The name is optional and
    // is not watched.
    mEmailInputEdit->installEventFilter(this);
    mMessageText->installEventFilter(this);
    initView();
}

// Creates every widget as a child of the dialog; the layouts only place them. Texts that depend on
// the configuration, the subjects and the palettes follow in initView.
void ContactSupportView::buildForm()
{
    setObjectName(QStringLiteral("ContactSupportDesign"));
    setWindowTitle(designText("Contact Support"));
    resize(457, 655);
    // The minimum is higher than the size asked for above, so the window starts at 457 x 785.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    auto* gridLayout = named(new QGridLayout(this), "gridLayout");
    gridLayout->setSpacing(20);
    gridLayout->setContentsMargins(20, 20, 20, 20);
    auto* mainLayout = named(new QVBoxLayout(), "mainLayout");
    mainLayout->setSpacing(10);
    gridLayout->addLayout(mainLayout, 0, 0);

    // Contact information.
    auto* contactLayout = named(new QVBoxLayout(), "contactLayout");
    mainLayout->addLayout(contactLayout);
    // The separators are made without a title. initView names four of them; the one above the Send
    // row stays a plain line.
    mContactGroup = named(new HorizontalSeparator(this, QString()), "contactGroup");
    contactLayout->addWidget(mContactGroup);
    auto* contactContentLayout = section(contactLayout, "contactContentLayout");
    auto* contactInfoLayout = named(new QVBoxLayout(), "contactInfoLayout");
    contactContentLayout->addLayout(contactInfoLayout);
    auto* nameInputLayout = row(contactInfoLayout, "nameInputLayout");
    mNameLabel = named(new QLabel(designText("Name"), this), "nameLabel");
    mNameLabel->setFixedWidth(kLabelWidth);
    mNameInput = named(new QLineEdit(this), "nameInput");
    mNameInput->setMinimumWidth(kFieldMinWidth);
    mNameInput->setToolTip(designText("Contact Name"));
    nameInputLayout->addWidget(mNameLabel);
    nameInputLayout->addWidget(mNameInput);
    auto* emailInputLayout = row(contactInfoLayout, "emailInputLayout");
    auto* emailStaticLabelLayout = named(new QVBoxLayout(), "emailStaticLabelLayout");
    mEmailStaticLabel = named(new QLabel(designText("Email*"), this), "emailStaticLabel");
    mEmailStaticLabel->setFixedWidth(kLabelWidth);
    emailStaticLabelLayout->addWidget(mEmailStaticLabel);
    // Keeps the label level with the input field when the warning line below that field makes the
    // right-hand column taller.
    emailStaticLabelLayout->addStretch();
    emailInputLayout->addLayout(emailStaticLabelLayout);
    auto* emailWarningLabelLayout = named(new QVBoxLayout(), "emailWarningLabelLayout");
    mEmailInputEdit = named(new QLineEdit(this), "emailInputEdit");
    mEmailInputEdit->setMinimumWidth(kFieldMinWidth);
    mEmailInputEdit->setToolTip(designText("Contact Email (required)"));
    mEmailInputWarningLabel = named(new QLabel(designText("Please enter a valid email adress!"), this), "emailInputWarningLabel");
    emailWarningLabelLayout->addWidget(mEmailInputEdit);
    emailWarningLabelLayout->addWidget(mEmailInputWarningLabel);
    emailInputLayout->addLayout(emailWarningLabelLayout);

    // Message.
    mMessageGroup = named(new HorizontalSeparator(this, QString()), "messageGroup");
    mainLayout->addWidget(mMessageGroup);
    auto* messageLayout = section(mainLayout, "messageLayout");
    auto* subjectSelectionLayout = row(messageLayout, "subjectSelectionLayout");
    mSubjectLabel = named(new QLabel(designText("Subject"), this), "subjectLabel");
    mSubjectLabel->setFixedWidth(kLabelWidth);
    subjectSelectionLayout->addWidget(mSubjectLabel);
    auto* subjectDropdownLayout = named(new QHBoxLayout(), "subjectDropdownLayout");
    mSubjectSelection = named(new QComboBox(this), "subjectSelection");
    mSubjectSelection->setMinimumWidth(kFieldMinWidth);
    mSubjectSelection->setFocusPolicy(Qt::StrongFocus);
    // The item index is the subject number that messageTemplate, messageLabelText and the
    // presenter work with: 0 for a bug report, 1 for feedback. Qt ignores items beyond the maximum
    // count, so a third subject needs this raised too.
    mSubjectSelection->setMaxCount(2);
    mSubjectSelection->setMaxVisibleItems(2);
    mSubjectSelection->setToolTip(designText("Choose a subject for your support message."));
    mSubjectSelection->setPlaceholderText(designText("Report Bug"));
    subjectDropdownLayout->addWidget(mSubjectSelection);
    subjectDropdownLayout->addStretch();
    subjectSelectionLayout->addLayout(subjectDropdownLayout);
    auto* messageTitleLayout = row(messageLayout, "messageTitleLayout");
    // Starts with the text of subject 0, which initView selects. That selection happens inside the
    // constructor, before a presenter can connect to the combo box and set the label.
    mMessageLabel = named(new QLabel(messageLabelText(0), this), "messageLabel");
    messageTitleLayout->addWidget(mMessageLabel);
    auto* messageTextLayout = row(messageLayout, "messageTextLayout");
    mMessageText = named(new QTextEdit(this), "messageText");
    // Pasted text loses its formatting, which fits the rest of the class, where the message is
    // read and written as plain text.
    mMessageText->setAcceptRichText(false);
    mMessageText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mMessageText->setMinimumHeight(30);
    mMessageText->setAcceptDrops(false);
    mMessageText->setToolTip(designText("Please add a message text (required)"));
    messageTextLayout->addWidget(mMessageText);
    auto* counterLayout = row(messageLayout, "counterLayout");
    mMessageCounter = named(new QLabel(QStringLiteral("0 / %1").arg(kMaxMessageLength), this), "messageCounter");
    mMessageCounter->setTextFormat(Qt::PlainText);
    mMessageCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counterLayout->addWidget(mMessageCounter);
    auto* includeDataLayout = named(new QVBoxLayout(), "includeDataLayout");
    messageLayout->addLayout(includeDataLayout);
    auto* includeDataCheckLayout = row(includeDataLayout, "includeDataCheckLayout");
    mIncludeDataCheckbox = named(new QCheckBox(designText(" Include Diagnostic Data"), this), "includeDataCheckbox");
    mIncludeDataCheckbox->setToolTip(designText("Diagnostic data like crash reports, logs and system information"));
    includeDataCheckLayout->addWidget(mIncludeDataCheckbox);
    auto* includeInfoLayout = row(includeDataLayout, "includeInfoLayout");
    mIncludeDataInfo = named(new QLabel(designText("Submitting the form includes crash reports, logs and system information "
                                           "for analysis by our support team."),
                                 this),
        "includeDataInfo");
    // As high as its wrapped lines: a 30 px cap cut the second line in the application's font.
    mIncludeDataInfo->setWordWrap(true);
    dropHeightForWidth(mIncludeDataInfo);
    includeInfoLayout->addWidget(mIncludeDataInfo);

    // Attachments.
    mAttachGroup = named(new HorizontalSeparator(this, QString()), "attachGroup");
    mainLayout->addWidget(mAttachGroup);
    auto* attachLayout = section(mainLayout, "attachLayout");
    auto* dropLayout = row(attachLayout, "dropLayout");
    auto* dropzoneLayout = named(new QVBoxLayout(), "dropzoneLayout");
    mDropzone = named(new DropAreaWidget(this), "dropzone");
    mDropzone->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    dropzoneLayout->addWidget(mDropzone);
    dropLayout->addLayout(dropzoneLayout);
    // At least 128 px, set on the row: a minimum on the area itself would hide the height its rows ask for.
    dropLayout->addStrut(128);

    // Direct contact.
    mSaveGroup = named(new HorizontalSeparator(this, QString()), "saveGroup");
    mainLayout->addWidget(mSaveGroup);
    auto* saveLayout = section(mainLayout, "saveLayout");
    auto* saveContentLayout = row(saveLayout, "saveContentLayout");
    mSaveLaterInfo = named(new QLabel(this), "saveLaterInfo");
    mSaveLaterInfo->setTextFormat(Qt::RichText);
    mSaveLaterInfo->setWordWrap(true);
    dropHeightForWidth(mSaveLaterInfo);
    // A click on the link goes to the desktop's handler for mail links; the label itself does not
    // navigate.
    mSaveLaterInfo->setOpenExternalLinks(true);
    mSaveLaterInfo->setTextInteractionFlags(Qt::TextBrowserInteraction);
    saveContentLayout->addWidget(mSaveLaterInfo);
    mSaveReportButton = named(new QPushButton(designText(" Save Report"), this), "saveReportButton");
    // In a dialog, a button with autoDefault can become the one Return presses when it has the
    // focus. Switching it off here leaves that role to the Send button.
    mSaveReportButton->setAutoDefault(false);
    mSaveReportButton->setToolTip(designText("Save the report message and attachments and send later"));
    saveContentLayout->addWidget(mSaveReportButton);

    // Send.
    mSendTitle = named(new HorizontalSeparator(this, QString()), "sendTitle");
    mainLayout->addWidget(mSendTitle);
    auto* sendLayout = section(mainLayout, "sendLayout");
    auto* sendContentLayout = row(sendLayout, "sendContentLayout");
    mRequiredInfo = named(new QLabel(designText("* indicates a required field"), this), "requiredInfo");
    sendContentLayout->addWidget(mRequiredInfo);
    sendContentLayout->addStretch();
    // Closes the form without sending, as Escape does; a window manager's close button may be missing.
    auto* cancel = named(new QPushButton(tr("Cancel"), this), "cancelButton");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    sendContentLayout->addWidget(cancel);
    mSendSupportButton = named(new QPushButton(designText(" Send to Support"), this), "sendSupportButton");
    mSendSupportButton->setToolTip(designText("Send the report message and attachments to Dalv support team"));
    sendContentLayout->addWidget(mSendSupportButton);
}

void ContactSupportView::initView()
{
    mContactGroup->setText(designText("Contact Information"));
    mMessageGroup->setText(designText("Message"));
    mAttachGroup->setText(designText("Attach Files (optional)"));
    mSaveGroup->setText(designText("Direct contact"));

    // The address is configuration: escaped for the text, encoded for the link. Without one the
    // section has nothing to offer and stays hidden.
    const QString email = CrashReportConfig::load().supportEmail;
    // The @ is left unencoded, while everything else that is special in a link is percent-encoded:
    // the untranslated subject becomes Report%20Bug. toHtmlEscaped is applied afterwards, when the
    // link goes into the attribute.
    const QString href = QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(email, "@"))
        + QStringLiteral("?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subjectName(0)));
    if (!email.isEmpty()) {
        // Both values go into a single arg call, which replaces the markers in one pass. With two
        // chained calls, a code such as %2B inside the link would be read as the marker %2.
        mSaveLaterInfo->setText(designText("If this computer does not have internet access, send a mail to ")
            + QStringLiteral("<a href=\"%1\" style=\"color:#007af4; text-decoration:underline;\">%2</a>")
                  .arg(href.toHtmlEscaped(), email.toHtmlEscaped()));
    }
    mSaveGroup->setVisible(!email.isEmpty());
    mSaveLaterInfo->setVisible(!email.isEmpty());

    mSaveReportButton->setIcon(Icons::saveReport());
    mSendSupportButton->setIcon(Icons::send());

    mSubjectSelection->clear();
    mSubjectSelection->addItem(subjectName(0));
    mSubjectSelection->addItem(subjectName(1));
    // Selected outright, because a combo box with a placeholder text may keep no current item
    // after it is filled, and the presenter reads the subject from this index.
    mSubjectSelection->setCurrentIndex(0);

    // The casts give the list one element type; the labels mix QLabel with whatever else is named
    // here, and a braced list in a range loop cannot deduce a common base class.
    for (QWidget* label : {static_cast<QWidget*>(mNameLabel), static_cast<QWidget*>(mEmailStaticLabel),
             static_cast<QWidget*>(mSubjectLabel), static_cast<QWidget*>(mMessageLabel),
             static_cast<QWidget*>(mMessageCounter), static_cast<QWidget*>(mIncludeDataInfo),
             static_cast<QWidget*>(mSaveLaterInfo), static_cast<QWidget*>(mRequiredInfo)}) {
        label->setPalette(CustomStyle::secondaryTextPalette());
    }
    mMessageText->setPalette(CustomStyle::textInputPalette());
    // The field labels share one width, so the fields line up: 40 px, or what the widest text needs.
    int labelWidth = kLabelWidth;
    // The hint follows the text and not the fixed width set earlier, so it can exceed it: hints of
    // 30, 38 and 52 give all three labels 52, while hints below 40 leave them at 40.
    for (const QLabel* label : {mNameLabel, mEmailStaticLabel, mSubjectLabel}) {
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    }
    for (QLabel* label : {mNameLabel, mEmailStaticLabel, mSubjectLabel}) {
        label->setFixedWidth(labelWidth);
    }

    // Set directly, without the repolish of setMissingRequired: the property does not change
    // later, and the form has not been shown yet.
    mEmailInputWarningLabel->setProperty("missingRequired", true);
    mEmailInputWarningLabel->setVisible(false);
    mEmailInputWarningLabel->setPalette(CustomStyle::errorTextPalette());

    mSaveReportButton->setVisible(false);

    // Attachments have no choice to make per file, so the drop area shows no option column.
    mDropzone->setOptionColumnHidden(true);
    mDropzone->setSingleOptionSelection(false);
    mDropzone->setMaxFiles(3);
    // All three rows and their whole refusal texts, taking the height from the message field.
    mDropzone->setRowsFitContents(true);
    auto* info = new CustomMessageBox(CustomMessageBox::Information, designText("File Attachment Guidelines"),
        designText("Files should match the following requirements:"), this);
    // These limits are plain text, not derived from the suffixes, sizes and counts the presenter
    // enforces, so a change there has to be repeated here and in the translations.
    info->setListItems({{designText("Allowed File Types:"), designText("JPG, PNG, JSON and TXT")},
        {designText("Maximum Total Size:"), designText("5 MB for all files combined")},
        {designText("Maximum Number of Files:"), designText("Up to 3 attachments per submission")},
        {designText("File Naming:"), designText("Use only letters, numbers, dashes, or underscores. Avoid special characters and spaces.")}});
    info->addButton(designText("Ok"), [info] { info->accept(); }, CustomMessageBox::Default);
    mDropzone->setInfoDialog(info);
}

// The starting text of a subject's message, empty for anything but a bug report. It is not
// translated. The presenter and eventFilter compare against this same function to recognise an
// untouched form, so a text written elsewhere would pass as a real message.
QString ContactSupportView::messageTemplate(int subject)
{
    if (subject == 0) {
        return QStringLiteral("DO:\nWhat did you do?\n\nHAPPEN:\nWhat happened?\n\nSHOULD:\nWhat should have happened?\n");
    }
    return QString();
}

// The heading above the message field for a subject; an index without one, such as -1 for no
// selection, gives an empty text.
QString ContactSupportView::messageLabelText(int subject)
{
    if (subject == 0) {
        return designText("Please add a Bug Description. *");
    }
    if (subject == 1) {
        return designText("How can we help? *");
    }
    return QString();
}

// Used for the combo box's items and, for subject 0, as the subject of the direct mail link.
QString ContactSupportView::subjectName(int subject)
{
    if (subject == 0) {
        return designText("Report Bug");
    }
    if (subject == 1) {
        return designText("Question or Feedback");
    }
    return QString();
}

bool ContactSupportView::isEmailValid() const { return isValidEmailAddress(mEmailInputEdit->text()); }

// Marks a required field when the user leaves it, not while typing. The event is only observed: it
// is passed on to the base class in each case, so the fields still handle their own focus change.
bool ContactSupportView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            setMissingRequired(edit, edit->text().trimmed().isEmpty());
            // The e-mail field needs a valid address and not just some text, so this result
            // replaces the mark set above. An empty field fails the pattern too and shows the same
            // warning.
            if (edit == mEmailInputEdit) {
                const bool valid = isValidEmailAddress(edit->text());
                setMissingRequired(edit, !valid);
                mEmailInputWarningLabel->setVisible(!valid);
            }
        } else if (watched == mMessageText) {
            const QString text = mMessageText->toPlainText().trimmed();
            // Both sides are trimmed, so the untouched questions still count as missing when only
            // blank lines were added around them.
            setMissingRequired(mMessageText, text.isEmpty() || text == messageTemplate(0).trimmed());
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The fixed minimum would let the layout squeeze rows and wrapped texts below what they need (with
// three refused attachments in the application's font, for one): the form grows to its content
// instead. The wrapped labels take the height of their lines as their minimum, so the layout works
// from minimums alone (its height-for-width share does not keep the other sections' minimums).
bool ContactSupportView::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // LayoutRequest comes when a child's needs change, Resize when the width and with it the line
    // breaks change. Other events need no new measurement.
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) && layout() != nullptr) {
        for (QLabel* label : {mIncludeDataInfo, mSaveLaterInfo}) {
            // Despite its name this is a height in pixels. A hidden label gives 0 and keeps the
            // minimum it had.
            const int lines = label->isVisible() ? label->heightForWidth(label->width()) : 0;
            // A new minimum height brings another LayoutRequest and so another pass through here;
            // comparing first lets that stop once the height fits.
            if (lines > 0 && label->minimumHeight() != lines) {
                label->setMinimumHeight(lines);
            }
        }
        // After the layout has taken the request: only then are its nested sizes current.
        const QSize needed = layout()->totalMinimumSize();
        // Each side is the larger of the fixed floor and the content's need: content of 430 x 850
        // gives a minimum of 450 x 850. When the content shrinks, the minimum falls again, but not
        // below the floor.
        setMinimumSize(std::max(kMinimumWidth, needed.width()), std::max(kMinimumHeight, needed.height()));
    }
    return handled;
}

// Runs for typing, pasting and setPlainText alike. Text over the limit is cut at its end, wherever
// the edit took place, before the counter and the signal see it.
void ContactSupportView::onMessageEdited()
{
    QString text = mMessageText->toPlainText();
    if (text.length() > kMaxMessageLength) {
        // Taken before the text is replaced, because setPlainText moves the cursor to the start.
        // It also clears the undo history.
        const int position = mMessageText->textCursor().position();
        text.truncate(kMaxMessageLength);
        {
            // Without the block, replacing the text would call this method again from within
            // itself. The single emit at the end reports the shortened text once.
            const QSignalBlocker blocker(mMessageText);
            mMessageText->setPlainText(text);
        }
        QTextCursor cursor = mMessageText->textCursor();
        // The old position may lie beyond the shortened text: with a limit of 500, say, a paste
        // that ended at 620 leaves the cursor at 500.
        cursor.setPosition(std::min(position, kMaxMessageLength));
        mMessageText->setTextCursor(cursor);
    }
    mMessageCounter->setText(QStringLiteral("%1 / %2").arg(text.length()).arg(kMaxMessageLength));
    emit onMessageTextEdited(text);
}

void ContactSupportView::onNameTextEdited(const QString&) {}
void ContactSupportView::onEmailTextEdited(const QString&) {}
void ContactSupportView::onSubjectEdited(int) {}
void ContactSupportView::onSaveReportClicked() {}
void ContactSupportView::onSendSupportClicked() {}
void ContactSupportView::onIncludeDiagnosticEdited(bool) {}
