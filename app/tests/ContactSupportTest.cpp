/*
 * Drives the contact support form from typed fields and dropped files to the envelope that a local
 * capture server receives, and through the cases where the message is refused, kept on disk or
 * cannot be kept. The fixture writes the settings first and then builds view, model and presenter;
 * a test that changes the settings builds the presenter or the crash reporter that should see them
 * afterwards. Dialogs are closed and recorded by a ModalWatcher, which has to exist before Send is
 * pressed. Where a test counts what was sent, the reporter is ended before the server's requests
 * are read. Application fonts are global, so the tests that change them put the old one back.
 */
#include "AttachmentTestSupport.h"
#include "CaptureServer.h"
#include "CrashReporting/CrashReportConfig.h"
#include "CrashReporting/CrashReporter.h"
#include "CrashReporting/CrashReporting.h"
#include "Managers/ContactManager.h"
#include "Presentation/ContactSupport/ContactSupportModel.h"
#include "Presentation/ContactSupport/ContactSupportPresenter.h"
#include "Presentation/ContactSupport/ContactSupportView.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/Dialogs/ErrorDialog.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/UiHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Has to equal the form's starting text character for character: the tests compare it whole, and
// its 81 characters are the number the counter shows at the start.
const QString kBugTemplate =
    QStringLiteral("DO:\nWhat did you do?\n\nHAPPEN:\nWhat happened?\n\nSHOULD:\nWhat should have happened?\n");

// Closes every modal dialog that opens while it lives and keeps the class and texts of each.
class ModalWatcher {
public:
    struct Seen {
        QString className;
        QStringList texts;
    };

    // The timer callback holds this pointer without a context object. The connection ends with
    // mPoll, a member, so it cannot outlive the watcher.
    ModalWatcher()
    {
        mPoll.setInterval(5);
        // The poll also runs inside a modal dialog's own event loop. That lets a dialog opened
        // during click() be closed from within, so that click() returns to the test instead of
        // blocking it.
        QObject::connect(&mPoll, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                // The class is kept as a name, so a test can tell a CustomMessageBox from an
                // ErrorDialog after the dialog itself is gone.
                Seen seen{QString::fromLatin1(dialog->metaObject()->className()), {}};
                for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                    if (!label->text().isEmpty()) {
                        seen.texts << label->text();
                    }
                }
                mSeen.push_back(seen);
                // Closing comes after the texts are copied. It also hides the dialog, so the next
                // poll does not record the same one again.
                dialog->done(0);
            }
        });
        mPoll.start();
    }

    const std::vector<Seen>& seen() const { return mSeen; }
    // Runs the event loop until a dialog has been recorded and returns at once if one already was.
    // It returns false on timeout, so callers assert on it before they read seen()[0].
    bool waitForDialog(int timeoutMs = 5000) const
    {
        return QTest::qWaitFor([this] { return !mSeen.empty(); }, timeoutMs);
    }

private:
    QTimer mPoll;
    std::vector<Seen> mSeen;
};

// Splits an envelope into its items: one header line for the whole envelope, then for each item a
// JSON header line, a payload and a newline. Headers are returned and payloads are appended to the
// caller's vector, so the two match by index only if that vector starts empty.
std::vector<nlohmann::json> itemHeaders(const std::string& body, std::vector<std::string>* payloads)
{
    std::vector<nlohmann::json> out;
    // Skips the envelope's own header line, which belongs to no item.
    std::size_t pos = body.find('\n') + 1;
    while (pos < body.size()) {
        const std::size_t end = body.find('\n', pos);
        auto header = nlohmann::json::parse(body.substr(pos, end - pos));
        // The payload is cut by its stated length and not at the next newline, because a log or an
        // image may contain newlines itself. A header without a length makes at() throw and the
        // test fail.
        const auto length = header.at("length").get<std::size_t>();
        payloads->push_back(body.substr(end + 1, length));
        out.push_back(std::move(header));
        // Steps over the payload and the newline after it. For a 12-character header at 3, end is
        // 15, a payload of 3 bytes starts at 16, and the next item would start at 16 + 3 + 1 = 20.
        pos = end + 1 + length + 1;
    }
    return out;
}

// The kept messages waiting for a later start, as the folder shows them.
QStringList keptMessages()
{
    // Each kept message is a folder of its own with a message.json inside, so the number of
    // entries is the number of messages.
    return QDir(CrashReporting::keptSupportMessageFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives each test a fresh home, a capture server and a form wired to both. The form is built but
// not shown, so a test that asks isVisible() of a field has to show it first.
class ContactSupportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need a QApplication, so this comes before the view is made.
        ensureApplication();
        const QString data = AppPaths::appDataDirectory();
        QDir().mkpath(data);
        // Points the crash reporting address and the reachability address at the local server. The
        // values are on disk before the presenter is built below.
        QSettings config(QDir(data).filePath(QLatin1String(CrashReportConfig::kFileName)), QSettings::IniFormat);
        config.setValue("dsn", QString::fromStdString(mServer.dsn()));
        config.setValue("serviceBaseAddress", QString::fromStdString(mServer.url("/status/200")));
        config.setValue("supportEmail", "support@example.org");
        config.sync();
        mView = std::make_unique<ContactSupportView>(nullptr);
        mModel = std::make_unique<ContactSupportModel>(nullptr);
        mPresenter = std::make_unique<ContactSupportPresenter>(mView.get(), mModel.get(), nullptr);
        // The check reads mOnline when it is called, so a test can go offline after the set-up by
        // changing the member.
        mPresenter->setOnlineCheck([this] { return mOnline; });
    }

    void TearDown() override
    {
        // The presenter was given plain pointers to the view and the model, so it goes first.
        mPresenter.reset();
        mView.reset();
        mModel.reset();
    }

    // Changes the reachability address and replaces the presenter so that the new one starts with
    // it. View and model stay, with what they hold, while the online check belongs to the
    // presenter and has to be set again.
    void setBaseAddress(const QString& url)
    {
        QSettings config(QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(CrashReportConfig::kFileName)),
            QSettings::IniFormat);
        config.setValue("serviceBaseAddress", url);
        config.sync();
        mPresenter = std::make_unique<ContactSupportPresenter>(mView.get(), mModel.get(), nullptr);
        mPresenter->setOnlineCheck([this] { return mOnline; });
    }

    // Types over the old address key by key, as a user would, instead of calling setText(), which
    // does not emit textEdited. An empty text would type nothing and leave the old address in
    // place.
    void typeEmail(const QString& text)
    {
        mView->emailInputEdit()->setFocus();
        mView->emailInputEdit()->selectAll();
        QTest::keyClicks(mView->emailInputEdit(), text);
    }

    // Sends the focus-out event straight to the field. It is handled before sendEvent() returns,
    // and the test does not depend on the window system moving the real focus.
    void leave(QWidget* field)
    {
        QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &event);
    }

    void replaceMessage(const QString& text) { mView->messageText()->setPlainText(text); }

    // Declared first because mServer's folder is built from mHome.root() and members are
    // initialised in this order; in reverse order, the home is also the last to go.
    TestHome mHome;
    CaptureServer mServer{std::filesystem::path(mHome.root().toStdString()) / "server", "200"};
    bool mOnline = true;
    std::unique_ptr<ContactSupportView> mView;
    std::unique_ptr<ContactSupportModel> mModel;
    std::unique_ptr<ContactSupportPresenter> mPresenter;
};

TEST_F(ContactSupportTest, StartsWithTheBugTemplateAndDiagnostics)
{
    // Ties the constant to the counter text expected below.
    EXPECT_EQ(kBugTemplate.size(), 81);
    EXPECT_EQ(mView->messageText()->toPlainText(), kBugTemplate);
    EXPECT_EQ(mModel->bugMessage(), kBugTemplate);
    EXPECT_TRUE(mModel->feedBackMessage().isEmpty());
    EXPECT_TRUE(mView->includeDataCheckbox()->isChecked());
    EXPECT_TRUE(mModel->includeDiagnostics());
    EXPECT_EQ(mView->messageCounter()->text(), QStringLiteral("81 / 2000"));
    EXPECT_EQ(mView->subjectSelection()->currentIndex(), 0);
    EXPECT_EQ(mView->messageLabel()->text(), QStringLiteral("Please add a Bug Description. *"));
    // The form has not been shown, so isVisible() would be false for any button. isVisibleTo()
    // asks whether it would appear once the form does.
    EXPECT_FALSE(mView->saveReportButton()->isVisibleTo(mView.get()));
    // Qt adds the title and system-menu hints that the buttons need.
    EXPECT_EQ(mView->windowFlags() & ~(Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
        Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Closing the form must not count as closing the application's last window.
    EXPECT_FALSE(mView->testAttribute(Qt::WA_QuitOnClose));
    const auto* info = mView->findChild<QLabel*>(QStringLiteral("saveLaterInfo"));
    ASSERT_NE(info, nullptr);
    // The address comes from supportEmail in the settings, and the blank in the subject has to be
    // encoded as %20 inside the link.
    EXPECT_TRUE(info->text().contains(QStringLiteral("href=\"mailto:support@example.org?subject=Report%20Bug\"")));
}

struct EmailCase {
    const char* text;
    bool valid;
};

// One test per address, so a failure names the address and the others still run.
class EmailPatternTest : public ::testing::TestWithParam<EmailCase> {};

TEST_P(EmailPatternTest, MatchesTheWholeUntrimmedText)
{
    EXPECT_EQ(isValidEmailAddress(QString::fromUtf8(GetParam().text)), GetParam().valid) << GetParam().text;
}

// Most refused texts break a single rule: a last label of one letter, a blank before or after, a
// doubled "@", a label that starts with a hyphen, a dot just before the "@", a letter outside
// ASCII, or no dot in the domain.
INSTANTIATE_TEST_SUITE_P(Addresses, EmailPatternTest,
    ::testing::Values(EmailCase{"ann@example.org", true}, EmailCase{"ann.b.c@mail.sub.example.de", true},
        EmailCase{"a_b%c+d-e@x-y.io", true}, EmailCase{"ann@example.c", false}, EmailCase{" ann@example.org", false},
        EmailCase{"ann@example.org ", false}, EmailCase{"", false}, EmailCase{"ann@@example.org", false},
        EmailCase{"ann@-example.org", false}, EmailCase{"ann.@example.org", false}, EmailCase{"änn@example.org", false},
        EmailCase{"ann@example", false}));

// An address that the pattern accepts, of the given length: local part, "@", labels of up to 63
// letters joined by dots, "org".
QString addressOfLength(int length)
{
    QString domain;
    // Sets aside 4 characters for "ann@", 3 for "org" and 2 spare, since the last label's dot can
    // take the domain one past the count. For 320, left runs 311, 247, 183, 119, 55, -1, which
    // gives a domain of 312 and an address of 319.
    for (int left = length - 2 - 4 - 3; left > 0;) {
        const int label = std::min(left, 63);
        domain += QString(label, QLatin1Char('d')) + QLatin1Char('.');
        left -= label + 1;
    }
    QString address = QStringLiteral("ann@") + domain + QStringLiteral("org");
    // Fills what is still short in the local part, one "a" for 320. Padding can only lengthen the
    // address, which is why the loop above must not overshoot the length.
    while (address.size() < length) {
        address.prepend(QLatin1Char('a'));
    }
    return address;
}

// The matcher recurses per character: beyond 320 characters (the longest address) nothing is matched.
// Without a window manager's close button the form still closes: Cancel, and Escape from any field.
TEST_F(ContactSupportTest, CancelAndEscapeCloseTheForm)
{
    auto* cancel = mView->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    mPresenter->setViewVisible(true);
    // Waits until the window is really on screen, so that the later isVisible() tells of the
    // button's effect.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mView.get()));
    cancel->click();
    EXPECT_FALSE(mView->isVisible());

    mPresenter->setViewVisible(true);
    // Keyboard focus needs an active window; without it QApplication::focusWidget() may be null
    // when the key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(mView.get()));
    mView->messageText()->setFocus();
    // The key goes to the message field and not to the form, so the test also shows that the text
    // edit does not swallow Escape.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(mView->isVisible());
}

TEST(EmailPatternLength, TextsPastThreeHundredTwentyCharactersAreRefusedUnmatched)
{
    struct Case {
        QString text;
        bool valid;
    };
    // The first two addresses are built alike and differ by one character, so only the length
    // limit can tell them apart. The long texts show that a huge input, with or without an "@", is
    // answered with false.
    const std::vector<Case> cases{
        {addressOfLength(320), true},
        {addressOfLength(321), false},
        {QString(32767, QLatin1Char('a')) + QStringLiteral("@example.org"), false},
        {QString(32767, QLatin1Char('a')), false},
    };
    // Makes sure the helper really hits the limit from both sides; a wrong length would let the
    // cases pass or fail for another reason.
    ASSERT_EQ(addressOfLength(320).size(), 320);
    ASSERT_EQ(addressOfLength(321).size(), 321);
    for (const Case& c : cases) {
        // Traces the length, as the text itself may be 32767 characters long.
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(isValidEmailAddress(c.text), c.valid);
    }
}

TEST_F(ContactSupportTest, LeavingTheEmailFieldShowsTheWarningExactlyForInvalidAddresses)
{
    // The warning label can only be visible inside a visible form.
    mView->show();
    // Valid and invalid addresses alternate, so the warning has to disappear again as well as
    // appear.
    for (const auto& [text, valid] : std::vector<std::pair<QString, bool>>{{"ann@example.c", false},
             {"ann.b@mail.example.de", true}, {" ann@example.org ", false}, {"ann@example.org", true}}) {
        typeEmail(text);
        leave(mView->emailInputEdit());
        EXPECT_EQ(mView->emailInputWarningLabel()->isVisible(), !valid) << text.toStdString();
        EXPECT_EQ(mView->emailInputEdit()->property("missingRequired").toBool(), !valid) << text.toStdString();
        // The model takes the text as typed, with its blanks and even when it is invalid.
        EXPECT_EQ(mModel->email(), text);
    }
}

TEST_F(ContactSupportTest, LeavingTheMessageFieldMarksTemplateOrBlanksAsMissing)
{
    // The template counts as missing even with other blanks around it, and so does text made of
    // blanks alone. Anything added to the template makes it a message.
    for (const auto& [text, missing] : std::vector<std::pair<QString, bool>>{{kBugTemplate, true},
             {QStringLiteral("  \n\t"), true}, {QStringLiteral("  ") + kBugTemplate.trimmed(), true},
             {kBugTemplate + QStringLiteral("It crashed."), false}}) {
        replaceMessage(text);
        leave(mView->messageText());
        EXPECT_EQ(mView->messageText()->property("missingRequired").toBool(), missing) << text.toStdString();
    }
}

// One insertion into the message field: initialLength letters "a", then inserted letters "b" at
// cursor. expectedCursor is the position after the text has been cut to 2000.
struct CapCase {
    const char* name;
    int initialLength;
    int cursor;
    int inserted;
    int expectedCursor;
};

// Lets GoogleTest print the case by its name instead of its raw bytes.
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class MessageCapTest : public ContactSupportTest, public ::testing::WithParamInterface<CapCase> {};

TEST_P(MessageCapTest, CutsAtTwoThousandAndKeepsTheCursorWithin)
{
    const CapCase& c = GetParam();
    const QString initial(c.initialLength, QLatin1Char('a'));
    replaceMessage(initial);
    QTextCursor cursor = mView->messageText()->textCursor();
    cursor.setPosition(c.cursor);
    // textCursor() returns a copy, so the moved cursor has to be handed back before the insertion
    // uses it.
    mView->messageText()->setTextCursor(cursor);
    mView->messageText()->textCursor().insertText(QString(c.inserted, QLatin1Char('b')));

    QString expected = initial;
    expected.insert(c.cursor, QString(c.inserted, QLatin1Char('b')));
    // The cut takes the end of the whole text, not of the inserted part. Inserting 20 at 10 into
    // 1990 gives 2010, so the last ten "a" go and all twenty "b" stay.
    expected.truncate(2000);
    EXPECT_EQ(mView->messageText()->toPlainText(), expected);
    EXPECT_EQ(mView->messageText()->textCursor().position(), c.expectedCursor);
    EXPECT_EQ(mView->messageCounter()->text(), QStringLiteral("%1 / 2000").arg(expected.size()));
    EXPECT_EQ(mModel->bugMessage(), expected);
}

// The cursor stands after the insertion unless that lies past the limit: 10 + 20 = 30 stays, while
// 1985 + 20 = 2005 is brought back to 2000. ExactlyFull reaches 2000 without losing a character.
INSTANTIATE_TEST_SUITE_P(Pastes, MessageCapTest,
    ::testing::Values(CapCase{"PasteIntoEmpty", 0, 0, 2500, 2000}, CapCase{"InsertNearStart", 1990, 10, 20, 30},
        CapCase{"InsertNearEnd", 1990, 1985, 20, 2000}, CapCase{"ExactlyFull", 1990, 0, 10, 10}),
    [](const ::testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

TEST_F(ContactSupportTest, EachSubjectKeepsItsOwnMessageAndDiagnosticsChoice)
{
    replaceMessage(QStringLiteral("bug text"));
    // Index 0 is the bug report and index 1 the question. The model keeps a message for each, and
    // the field shows the one that belongs to the chosen subject.
    mView->subjectSelection()->setCurrentIndex(1);
    EXPECT_EQ(mView->messageLabel()->text(), QStringLiteral("How can we help? *"));
    EXPECT_TRUE(mView->messageText()->toPlainText().isEmpty());
    // Diagnostics start unticked for a question, though they are ticked for a bug report.
    EXPECT_FALSE(mView->includeDataCheckbox()->isChecked());
    EXPECT_FALSE(mModel->includeDiagnostics());
    replaceMessage(QStringLiteral("a question"));
    // Switching there and back shows that both the text and the tick are stored per subject and
    // not overwritten by the other one.
    mView->subjectSelection()->setCurrentIndex(0);
    EXPECT_EQ(mView->messageLabel()->text(), QStringLiteral("Please add a Bug Description. *"));
    EXPECT_EQ(mView->messageText()->toPlainText(), QStringLiteral("bug text"));
    EXPECT_TRUE(mView->includeDataCheckbox()->isChecked());
    EXPECT_TRUE(mModel->includeDiagnostics());
    mView->subjectSelection()->setCurrentIndex(1);
    EXPECT_EQ(mView->messageText()->toPlainText(), QStringLiteral("a question"));
    EXPECT_EQ(mModel->bugMessage(), QStringLiteral("bug text"));
    EXPECT_EQ(mModel->feedBackMessage(), QStringLiteral("a question"));
}

// The limit is on the running total, and a refused file still counts. With 2, 4 and 1 MB the
// totals are 2, 6 and 7, so the 1 MB file is refused too, although 2 + 1 would fit.
TEST_F(ContactSupportTest, AttachmentsPastFiveMegabytesInTotalAreRefusedAndStayCounted)
{
    AttachmentFiles files(mHome.root());
    const qint64 mb = 1024 * 1024;
    const QStringList paths{files.write("two.txt", QByteArray(2 * mb, 'a')),
        files.write("four.txt", QByteArray(4 * mb, 'b')), files.write("one.txt", QByteArray(1 * mb, 'c'))};
    for (const QString& path : paths) {
        // The rows go in with size 0 and no message; sizes and refusals are expected only after
        // the signal below has announced the paths.
        mView->dropzone()->addAttachment(DropAreaAttachment{path, 0, {}, {}, false});
    }
    emit mView->dropzone()->filesDropped(paths);

    const QString refused = QStringLiteral("Total attachment size exceeds 5 MB.");
    const QStringList expected{QString(), refused, refused};
    // Model and drop area are both checked, because each has its own list and the user sees only
    // the second.
    const QList<DropAreaAttachment> stored = mModel->attachments();
    ASSERT_EQ(stored.size(), 3);
    const QList<DropAreaAttachment> shown = mView->dropzone()->attachments();
    ASSERT_EQ(shown.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[i].message, expected[i]) << i;
        EXPECT_EQ(shown[i].message, expected[i]) << i;
    }
    // The size was given as 0, so the real one must have been read from the file.
    EXPECT_EQ(stored[0].size, 2 * mb);

    // Removing the 4 MB file leaves 3 MB: both others go, and the removed one is not sent.
    mView->dropzone()->removeFile(paths[1]);
    const QList<DropAreaAttachment> after = mModel->attachments();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].path, paths[0]);
    EXPECT_EQ(after[1].path, paths[2]);
    for (const DropAreaAttachment& attachment : after) {
        EXPECT_TRUE(attachment.message.isEmpty()) << attachment.message.toStdString();
    }
    for (const DropAreaAttachment& attachment : mView->dropzone()->attachments()) {
        EXPECT_TRUE(attachment.message.isEmpty()) << attachment.message.toStdString();
    }
}

TEST_F(ContactSupportTest, OfflineRefusesWithoutAnyRequest)
{
    // A bare listener stands in for the service, so that even an attempt to connect would be
    // noticed.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    setBaseAddress(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
    mOnline = false;
    ModalWatcher watcher;
    mView->sendSupportButton()->click();
    // There is no wait here: the offline refusal has to come within click() itself, before any
    // network answer could arrive.
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].className, QStringLiteral("CustomMessageBox"));
    EXPECT_TRUE(watcher.seen()[0].texts.contains(QStringLiteral("No Internet Connection")));
    EXPECT_TRUE(watcher.seen()[0].texts.contains(
        QStringLiteral("Contact support message can only be sent, if you are connected to the internet.")));
    // Returns false when 300 ms pass without a connection, which is the wanted outcome.
    EXPECT_FALSE(probe.waitForNewConnection(300));
}

TEST_F(ContactSupportTest, UnreachableServiceAdvisesTheSupportAddress)
{
    // The server is running and answers, but with 404; that has to count as not reachable.
    setBaseAddress(QString::fromStdString(mServer.url("/status/404")));
    ModalWatcher watcher;
    mView->sendSupportButton()->click();
    // The dialog depends on the server's answer, so it comes after click() has returned and has to
    // be waited for.
    ASSERT_TRUE(watcher.waitForDialog());
    EXPECT_EQ(watcher.seen()[0].className, QStringLiteral("CustomMessageBox"));
    EXPECT_TRUE(watcher.seen()[0].texts.contains(QStringLiteral("Contact support server is not reachable!")));
    EXPECT_TRUE(watcher.seen()[0].texts.contains(
        QStringLiteral("Try to send your support request later or send an email to support@example.org")));
}

// A form that must not be sent. The email is typed in each case, and subject is the index in the
// subject list.
struct MissingCase {
    const char* name;
    int subject;
    const char* email;
    const char* message; // null: leave the subject's text as it is
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingFieldsTest : public ContactSupportTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFieldsTest, ShowTheMissingFieldsDialogAndSendNothing)
{
    const MissingCase& c = GetParam();
    // Held in an optional so that the reporter can be ended before the server's requests are
    // counted.
    std::optional<CrashReporter> reporter(std::in_place);
    // The subject is chosen first, because the message typed later belongs to the subject shown at
    // that time.
    mView->subjectSelection()->setCurrentIndex(c.subject);
    typeEmail(QString::fromUtf8(c.email));
    if (c.message != nullptr) {
        replaceMessage(QString::fromUtf8(c.message));
    }
    ModalWatcher watcher;
    mView->sendSupportButton()->click();
    ASSERT_TRUE(watcher.waitForDialog());
    EXPECT_EQ(watcher.seen()[0].className, QStringLiteral("ErrorDialog"));
    // The dialog names both fields whichever one is at fault: a bad address with a good message
    // gives the same list as a good address with an untouched template.
    for (const char* text : {"Missing Required Fields", "Some required fields are missing or incomplete:",
             "\u2022 Email\n\u2022 Message",
             "Please review the form and provide the necessary information before submitting."}) {
        EXPECT_TRUE(watcher.seen()[0].texts.contains(QString::fromUtf8(text))) << text;
    }
    // Ending the reporter first gives a message sent by mistake the chance to reach the server and
    // be counted.
    reporter.reset();
    EXPECT_TRUE(mServer.requests().empty());
}

// The second case shows that only the chosen subject's text counts: the bug template is there, but
// the question is empty.
INSTANTIATE_TEST_SUITE_P(Forms, MissingFieldsTest,
    ::testing::Values(MissingCase{"UntouchedBugTemplate", 0, "ann@example.org", nullptr},
        MissingCase{"EmptyFeedbackThoughBugHasText", 1, "ann@example.org", nullptr},
        MissingCase{"EmailWithBlanks", 0, " ann@example.org", "It crashed."},
        MissingCase{"ShortLastLabel", 0, "ann@example.c", "It crashed."}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

TEST_F(ContactSupportTest, SendFlowEndsInOneEnvelopeAndKeepsTheForm)
{
    // The log must exist before sending, as it is expected to travel as the second item while the
    // diagnostics box is ticked.
    QFile log(QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(AppPaths::kLogFileName)));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("log line\n");
    log.close();
    AttachmentFiles files(mHome.root());
    const QString shot = files.write("shot.png", pngBytes());
    // Refused for its type, so it must not turn up among the sent items.
    const QString refused = files.write("notes.exe", "MZ");

    std::optional<CrashReporter> reporter(std::in_place);
    // Opening a minimised form has to bring it back to normal size and not just mark it as
    // visible.
    mView->showMinimized();
    mPresenter->setViewVisible(true);
    EXPECT_FALSE(mView->isMinimized());
    QTest::keyClicks(mView->nameInput(), QStringLiteral("Ann"));
    typeEmail(QStringLiteral("ann@example.org"));
    // Deleting the whole template counts as a message.
    replaceMessage(QString());
    mView->messageText()->textCursor().insertText(QStringLiteral("It crashed."));
    for (const QString& path : {shot, refused}) {
        mView->dropzone()->addAttachment(DropAreaAttachment{path, 0, {}, {}, false});
    }
    emit mView->dropzone()->filesDropped({shot, refused});

    ModalWatcher watcher;
    mView->sendSupportButton()->click();
    // The form hides itself once the message is sent. The answer arrives through the event loop,
    // so the test has to keep it running.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mView->isVisible(); }, 5000));
    EXPECT_TRUE(watcher.seen().empty());
    // The requests are read only after the reporter has ended.
    reporter.reset();

    const auto requests = mServer.requests();
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> payloads;
    const auto items = itemHeaders(requests[0].body, &payloads);
    // Event, log, accepted image and user report, in this order; a fifth item would mean that the
    // refused file was sent.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].at("type"), "event");
    EXPECT_EQ(items[1].at("filename"), "dalv_log.txt");
    EXPECT_EQ(items[2].at("filename"), "shot.png");
    EXPECT_EQ(items[3].at("type"), "user_report");
    const auto event = nlohmann::json::parse(payloads[0]);
    const auto report = nlohmann::json::parse(payloads[3]);
    // The shared id is what joins the user's words to the event that carries the attachments.
    EXPECT_EQ(report.at("event_id"), event.at("event_id"));
    EXPECT_EQ(report.at("comments"), "It crashed.");
    EXPECT_EQ(report.at("email"), "ann@example.org");
    EXPECT_EQ(report.at("name"), "Ann");

    // Closing after sending only hides the form: reopening shows what was entered.
    mPresenter->setViewVisible(true);
    EXPECT_EQ(mView->messageText()->toPlainText(), QStringLiteral("It crashed."));
    EXPECT_EQ(mView->emailInputEdit()->text(), QStringLiteral("ann@example.org"));
}

// A client that did not start (no or a malformed service address): the form says so and stays open,
// and the message is kept until a start with a running client sends it.
TEST_F(ContactSupportTest, AClientThatDidNotStartKeepsTheMessageAndTheFormSaysSo)
{
    const QString configPath = QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(CrashReportConfig::kFileName));
    int round = 0;
    // Only the reporter's address is bad. The reachability address still answers 200, so Send gets
    // past that check and fails at the sending itself.
    for (const char* dsn : {"", "not a service address"}) {
        SCOPED_TRACE(dsn);
        {
            QSettings config(configPath, QSettings::IniFormat);
            config.setValue("dsn", QString::fromUtf8(dsn));
            config.sync();
        }
        // The number makes each round's text different, so an old message cannot pass for the new
        // one.
        const QString text = QStringLiteral("It crashed, round %1.").arg(++round);
        {
            // Built after the settings were written, since it has to start with the bad address.
            CrashReporter reporter;
            EXPECT_FALSE(reporter.isOpen());
            mPresenter->setViewVisible(true);
            typeEmail(QStringLiteral("ann@example.org"));
            replaceMessage(text);
            ModalWatcher watcher;
            mView->sendSupportButton()->click();
            ASSERT_TRUE(watcher.waitForDialog());
            EXPECT_EQ(watcher.seen()[0].className, QStringLiteral("CustomMessageBox"));
            EXPECT_TRUE(watcher.seen()[0].texts.contains(QStringLiteral("Support message not sent")));
            const QString said = watcher.seen()[0].texts.join(QLatin1Char('\n'));
            EXPECT_TRUE(said.contains(QStringLiteral("was not sent"))) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("send an email to support@example.org."))) << said.toStdString();
            EXPECT_TRUE(mView->isVisible()) << "the form stays open";
            EXPECT_EQ(mView->messageText()->toPlainText(), text);
        }
        // Counted after the reporter is gone: the message has to remain on disk for the next
        // start.
        EXPECT_EQ(keptMessages().size(), 1);
        // Each earlier round has delivered one message, so round 1 expects none and round 2
        // expects one.
        EXPECT_EQ(mServer.requests().size(), static_cast<std::size_t>(round - 1)) << "nothing sent meanwhile";

        // The next start with a working address sends it once and forgets it.
        {
            QSettings config(configPath, QSettings::IniFormat);
            config.setValue("dsn", QString::fromStdString(mServer.dsn()));
            config.sync();
        }
        {
            CrashReporter reporter;
            EXPECT_TRUE(reporter.isOpen());
            // Sending kept messages goes on in the background, so the test waits for it before the
            // reporter ends.
            reporter.waitForKeptMessages();
        }
        EXPECT_TRUE(keptMessages().isEmpty());
        const auto requests = mServer.requests();
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(round));
        std::vector<std::string> payloads;
        // The newest request is this round's, and the user report is its last item.
        const auto items = itemHeaders(requests.back().body, &payloads);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().at("type"), "user_report");
        const auto report = nlohmann::json::parse(payloads.back());
        EXPECT_EQ(report.at("comments"), text.toStdString());
        EXPECT_EQ(report.at("email"), "ann@example.org");
        // Hidden again so that the next round opens the form anew.
        mView->hide();
    }
}

// As shipped no service is configured: the form says the server cannot be reached, keeps the text
// and keeps nothing on disk for a later start.
TEST_F(ContactSupportTest, TheShippedDefaultSaysUnreachableAndKeepsTheText)
{
    // Without the settings file the defaults apply. The fixture's presenter was built with the old
    // settings, so the test makes its own view, model and presenter.
    ASSERT_TRUE(
        QFile::remove(QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(CrashReportConfig::kFileName))));
    ContactSupportView view(nullptr);
    ContactSupportModel model(nullptr);
    ContactSupportPresenter presenter(&view, &model, nullptr);
    presenter.setOnlineCheck([] { return true; });
    CrashReporter reporter;
    EXPECT_FALSE(reporter.isOpen());
    presenter.setViewVisible(true);
    // setText() does not emit textEdited, so view and model are both given the address by hand.
    view.emailInputEdit()->setText(QStringLiteral("ann@example.org"));
    model.setEmail(QStringLiteral("ann@example.org"));
    view.messageText()->setPlainText(QStringLiteral("It crashed."));
    ModalWatcher watcher;
    view.sendSupportButton()->click();
    ASSERT_TRUE(watcher.waitForDialog());
    // Compares the whole list, so an added sentence about a support address would fail too.
    EXPECT_EQ(watcher.seen()[0].texts,
        (QStringList{QStringLiteral("Contact support server is not reachable!"),
            QStringLiteral("Try to send your support request later.")}));
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.messageText()->toPlainText(), QStringLiteral("It crashed."));
    // The refusal comes from the reachability check, before there is anything to send or keep.
    EXPECT_TRUE(keptMessages().isEmpty());
}

// Send pressed again while a message is kept replaces it; pressed twice before the answer, it sends once.
TEST_F(ContactSupportTest, SendPressedTwiceKeepsOrSendsOneMessage)
{
    const QString configPath = QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(CrashReportConfig::kFileName));
    {
        QSettings config(configPath, QSettings::IniFormat);
        config.setValue("dsn", QString());
        config.sync();
    }
    mPresenter->setViewVisible(true);
    typeEmail(QStringLiteral("ann@example.org"));
    // No reporter is alive during these two presses, so neither message can be sent and both take
    // the way to disk.
    for (const QString& text : {QStringLiteral("first words"), QStringLiteral("second words")}) {
        replaceMessage(text);
        ModalWatcher watcher;
        mView->sendSupportButton()->click();
        ASSERT_TRUE(watcher.waitForDialog());
        EXPECT_TRUE(watcher.seen()[0].texts.join(' ').contains(QStringLiteral("It is kept")));
    }
    const QStringList kept = keptMessages();
    // The second message has to replace the first; two folders would mean that both get sent at
    // the next start.
    ASSERT_EQ(kept.size(), 1);
    QFile file(QDir(CrashReporting::keptSupportMessageFolder()).filePath(kept[0] + QStringLiteral("/message.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(nlohmann::json::parse(file.readAll().toStdString()).at("message"), "second words");

    // With the service running the start sends the kept copy; two quick presses then send the form once.
    {
        QSettings config(configPath, QSettings::IniFormat);
        config.setValue("dsn", QString::fromStdString(mServer.dsn()));
        config.sync();
    }
    {
        CrashReporter reporter;
        // The kept message is delivered before the form is used again, which fixes the order
        // expected at the end.
        reporter.waitForKeptMessages();
        replaceMessage(QStringLiteral("third words"));
        ModalWatcher watcher;
        mView->sendSupportButton()->click();
        // Pressed before the test has waited for the first answer, so two checks can be under way
        // at once.
        mView->sendSupportButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !mView->isVisible(); }, 5000));
        // Both checks have answered once no check timer is left.
        ASSERT_TRUE(QTest::qWaitFor([this] { return mPresenter->findChildren<QTimer*>().isEmpty(); }, 5000));
        EXPECT_TRUE(watcher.seen().empty());
    }
    EXPECT_TRUE(keptMessages().isEmpty());
    std::vector<std::string> comments;
    for (const auto& request : mServer.requests()) {
        std::vector<std::string> payloads;
        itemHeaders(request.body, &payloads);
        comments.push_back(nlohmann::json::parse(payloads.back()).at("comments"));
    }
    // One entry per delivered message: "first words" was replaced on disk, and the double press
    // adds "third words" only once.
    EXPECT_EQ(comments, (std::vector<std::string>{"second words", "third words"}));
}

// When the message can neither be sent nor kept, the form says so and keeps it.
TEST_F(ContactSupportTest, AMessageThatCannotBeKeptIsSaidAndStaysInTheForm)
{
    {
        QSettings config(QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(CrashReportConfig::kFileName)),
            QSettings::IniFormat);
        config.setValue("dsn", QString());
        config.sync();
    }
    // A plain file takes the path of the folder for kept messages, so no folder can be created
    // there.
    QFile blocker(CrashReporting::keptSupportMessageFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    mPresenter->setViewVisible(true);
    typeEmail(QStringLiteral("ann@example.org"));
    replaceMessage(QStringLiteral("It crashed."));
    ModalWatcher watcher;
    mView->sendSupportButton()->click();
    ASSERT_TRUE(watcher.waitForDialog());
    const QString said = watcher.seen()[0].texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QStringLiteral("could not be kept"))) << said.toStdString();
    // The two wordings exclude each other: the user must not be told that a message is kept when
    // it is not.
    EXPECT_FALSE(said.contains(QStringLiteral("It is kept"))) << said.toStdString();
    EXPECT_TRUE(mView->isVisible());
    EXPECT_EQ(mView->messageText()->toPlainText(), QStringLiteral("It crashed."));
}

// Without a support address no text ends in a dangling "send an email to" or "send a mail to".
TEST_F(ContactSupportTest, WithoutASupportAddressTheTextsEndWithoutTheMailClause)
{
    const QString configPath = QDir(AppPaths::appDataDirectory()).filePath(QLatin1String(CrashReportConfig::kFileName));
    {
        QSettings config(configPath, QSettings::IniFormat);
        config.setValue("supportEmail", QString());
        config.setValue("dsn", QString());
        config.sync();
    }
    // Built after the address was cleared, because the fixture's form already shows the old one.
    ContactSupportView view(nullptr);
    ContactSupportModel model(nullptr);
    ContactSupportPresenter presenter(&view, &model, nullptr);
    presenter.setOnlineCheck([] { return true; });
    view.show();
    const auto* info = view.findChild<QLabel*>(QStringLiteral("saveLaterInfo"));
    ASSERT_NE(info, nullptr);
    // The form is shown by now, so a false result means that the label itself is hidden.
    EXPECT_FALSE(info->isVisible()) << info->text().toStdString();
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("saveGroup"))->isVisible());

    // Service unreachable: the advice is one whole sentence.
    {
        QSettings config(configPath, QSettings::IniFormat);
        config.setValue("serviceBaseAddress", QString::fromStdString(mServer.url("/status/404")));
        config.sync();
    }
    // A further presenter on the same view, built after the settings changed so that it starts
    // with the new address.
    ContactSupportPresenter unreachable(&view, &model, nullptr);
    unreachable.setOnlineCheck([] { return true; });
    {
        ModalWatcher watcher;
        // Calls the slot directly instead of clicking, because the button is shared by the
        // presenters on this view and a click could reach more than the one under test.
        unreachable.onSendSupportClicked();
        ASSERT_TRUE(watcher.waitForDialog());
        EXPECT_TRUE(watcher.seen()[0].texts.contains(QStringLiteral("Try to send your support request later.")));
    }
    // A client that did not start: the refusal names no address.
    {
        QSettings config(configPath, QSettings::IniFormat);
        // The service answers again, so the next refusal comes from the reporter, whose address is
        // still empty.
        config.setValue("serviceBaseAddress", QString::fromStdString(mServer.url("/status/200")));
        config.sync();
    }
    ContactSupportPresenter unsent(&view, &model, nullptr);
    unsent.setOnlineCheck([] { return true; });
    // Starts with an empty address and so does not open, which leads to the "was not sent" text.
    CrashReporter reporter;
    view.emailInputEdit()->setText(QStringLiteral("ann@example.org"));
    model.setEmail(QStringLiteral("ann@example.org"));
    view.messageText()->setPlainText(QStringLiteral("It crashed."));
    {
        ModalWatcher watcher;
        unsent.onSendSupportClicked();
        ASSERT_TRUE(watcher.waitForDialog());
        const QString said = watcher.seen()[0].texts.join(QLatin1Char('\n'));
        EXPECT_TRUE(said.contains(QStringLiteral("was not sent"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("email"))) << said.toStdString();
        // Catches a sentence that was cut off where the address would have stood.
        EXPECT_FALSE(said.trimmed().endsWith(QStringLiteral(" to"))) << said.toStdString();
    }
}

// At the default size every label of the form shows its whole text.
TEST_F(ContactSupportTest, LabelsShowTheirWholeTextAtTheDefaultSize)
{
    mView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mView.get()));
    for (const char* name : {"nameLabel", "emailStaticLabel", "subjectLabel", "messageLabel", "requiredInfo"}) {
        SCOPED_TRACE(name);
        const auto* label = mView->findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(label, nullptr);
        // The label's inner width has to hold the text on one line in the label's own font.
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
    // The fields start at one line.
    EXPECT_EQ(mView->nameInput()->mapTo(mView.get(), QPoint()).x(), mView->emailInputEdit()->mapTo(mView.get(), QPoint()).x());
}

// In the application's font the wrapped texts keep every line whole.
TEST_F(ContactSupportTest, WrappedTextsShowAllTheirLinesInTheApplicationFont)
{
    ASSERT_GE(loadApplicationFonts(), 0);
    // The application font outlives the test, so it is kept here and set again at the end.
    const QFont before = QApplication::font();
    QApplication::setFont(QFontDatabase::font(QStringLiteral("Roboto"), QStringLiteral("Regular"), scaledFontSize(12)));
    {
        // Built after the font change, so that its first layout already uses the new font.
        ContactSupportView view(nullptr);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (const char* name : {"includeDataInfo", "saveLaterInfo"}) {
            SCOPED_TRACE(name);
            const auto* label = view.findChild<QLabel*>(QLatin1String(name));
            ASSERT_NE(label, nullptr);
            ASSERT_TRUE(label->wordWrap());
            const QRect text = label->contentsRect();
            // heightForWidth() includes the label's margins and contentsRect() does not, so the
            // margins are taken off first. A label 100 high with 96 inside and a height for width
            // of 90 needs 90 - 4 = 86.
            EXPECT_GE(text.height(), label->heightForWidth(label->width()) - (label->height() - text.height()))
                << label->width() << " x " << label->height() << ": " << label->text().toStdString();
        }
    }
    QApplication::setFont(before);
}

// True when every row of the attachment table lies inside its viewport and each message fits its
// cell when wrapped at the cell's text width, the way the style lays item text out.
bool attachmentRowsShowWhole(QTableView* table, QStringList* problems)
{
    // The caller polls this function, so only the problems of the latest attempt should remain.
    problems->clear();
    const QRect viewport = table->viewport()->rect();
    // Qt's common style leaves this margin on both sides of an item's text, so the text wraps at
    // less than the cell's width.
    const int textMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            // A hidden column has an empty rectangle, which would be reported as cut.
            if (table->isColumnHidden(column)) {
                continue;
            }
            const QRect cell = table->visualRect(index);
            if (!viewport.contains(cell)) {
                *problems << QStringLiteral("row %1 is cut").arg(row);
            }
            const QString text = index.data(Qt::DisplayRole).toString();
            // Other columns only have to lie inside the viewport; the text fit is checked for the
            // messages alone.
            if (column != DropFileTableModel::MessageColumn || text.isEmpty()) {
                continue;
            }
            // The height is practically unlimited, so the result tells how tall the wrapped text
            // wants to be. With a cell of 200 and a margin of 3 it wraps at 194.
            const QRect needed = table->fontMetrics().boundingRect(
                QRect(0, 0, cell.width() - 2 * textMargin, 100000), Qt::TextWordWrap, text);
            // The width is checked too, because a single word longer than the line is not broken
            // and sticks out sideways.
            if (needed.height() > cell.height() || needed.width() > cell.width() - 2 * textMargin) {
                *problems << QStringLiteral("\"%1\" needs %2 x %3 in %4 x %5")
                                 .arg(text)
                                 .arg(needed.width())
                                 .arg(needed.height())
                                 .arg(cell.width())
                                 .arg(cell.height());
            }
        }
    }
    return problems->isEmpty();
}

// At the form's default size three attachments, each refused with its text, show whole, in the
// test font and in the application's.
TEST_F(ContactSupportTest, ThreeRefusedAttachmentsShowWholeAtTheDefaultSize)
{
    ASSERT_GE(loadApplicationFonts(), 0);
    const QFont before = QApplication::font();
    AttachmentFiles files(mHome.root());
    // 2 MB fits under the limit, 2 + 4 = 6 MB does not, and the last one is refused for its type.
    const QStringList paths{files.write("notes.txt", QByteArray(2 * 1024 * 1024, 'a')),
        files.write("four.txt", QByteArray(4 * 1024 * 1024, 'b')), files.write("program.exe", "MZ")};
    for (const QFont& font :
        {before, QFontDatabase::font(QStringLiteral("Roboto"), QStringLiteral("Regular"), scaledFontSize(12))}) {
        SCOPED_TRACE(font.family().toStdString());
        // Set before the view is built, so that row heights and the form's minimum size follow
        // from this font.
        QApplication::setFont(font);
        ContactSupportView view(nullptr);
        ContactSupportModel model(nullptr);
        ContactSupportPresenter presenter(&view, &model, nullptr);
        for (const QString& path : paths) {
            view.dropzone()->addAttachment(DropAreaAttachment{path, 0, {}, {}, false});
        }
        emit view.dropzone()->filesDropped(paths);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The form opens at its minimum height, so the rows are tested at the tightest size a user
        // can get.
        EXPECT_EQ(view.height(), view.minimumHeight());
        auto* table = view.dropzone()->findChild<QTableView*>();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->model()->rowCount(), 3);
        QStringList problems;
        // Row heights may settle only after the form is shown, so the check is repeated for up to
        // 2 seconds and reports what was wrong last.
        EXPECT_TRUE(QTest::qWaitFor([&] { return attachmentRowsShowWhole(table, &problems); }, 2000))
            << problems.join(QStringLiteral("; ")).toStdString();
        // All three rows must fit without scrolling.
        EXPECT_FALSE(table->verticalScrollBar()->isVisible());
        const QStringList expected{QString(), QStringLiteral("Total attachment size exceeds 5 MB."), QString()};
        // Covers the accepted first file, which has no message, and the one over the limit. The
        // third row is checked apart, by the start of its text.
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(table->model()->index(row, DropFileTableModel::MessageColumn).data().toString(), expected[row]);
        }
        EXPECT_TRUE(table->model()
                        ->index(2, DropFileTableModel::MessageColumn)
                        .data()
                        .toString()
                        .startsWith(QStringLiteral("Unsupported file type.")));
    }
    QApplication::setFont(before);
}

TEST(ContactManagerTest, SupportActionOpensTheOneFormInItsNormalState)
{
    TestHome home;
    ensureApplication();
    DalvMainWindow window;
    ContactManager manager(nullptr);
    // Asking for the form before init() must do nothing and not create a presenter.
    manager.onOpenContactSupport(false);
    EXPECT_EQ(manager.presenter(), nullptr);
    manager.init(&window);
    ContactSupportPresenter* presenter = manager.presenter();
    ASSERT_NE(presenter, nullptr);
    // A second init() keeps the first presenter; a new one would bring a second form.
    manager.init(&window);
    EXPECT_EQ(manager.presenter(), presenter);

    // Looks through all top-level widgets of the process, so a form left over from another test
    // would be counted as well.
    const auto forms = [] {
        QList<ContactSupportView*> out;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* view = qobject_cast<ContactSupportView*>(widget)) {
                out << view;
            }
        }
        return out;
    };
    ASSERT_EQ(forms().size(), 1);
    ContactSupportView* view = forms().front();
    EXPECT_EQ(view->objectName(), QStringLiteral("ContactSupport"));
    EXPECT_FALSE(view->isVisible());
    // Minimised beforehand, so that the menu action has to restore the form as well as show it.
    view->showMinimized();
    auto* support = window.findChild<QAction*>(QStringLiteral("SupportAction"));
    ASSERT_NE(support, nullptr);
    // The action belongs to the main window, so this also shows that init() connected it to the
    // form.
    support->trigger();
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->isMinimized());
    EXPECT_FALSE(view->saveReportButton()->isVisible());
}

} // namespace
