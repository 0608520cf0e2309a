/*
 * Exercises the welcome dialog through its message box: the texts it shows, how closing or
 * escaping it affects the stored crash-report consent, and what its privacy link opens. The
 * fixture replaces the desktop's handling of file URLs with a recorder, so an opened document is
 * noted instead of launched. Boxes that block are run through driveModal, which gets one callable
 * that opens the box and one that acts on it while it is open. Results are then read back from the
 * settings, the crash reporting state and the recorder.
 */
#include "DialogSupport.h"
#include "StyleSupport.h"
#include "TestHome.h"

#include "CrashReporting/CrashReporting.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/Dialogs/WelcomeDialog.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Receives file URLs in place of the desktop. QDesktopServices calls the slot by its name, hence
// Q_OBJECT and the moc include at the end.
class FileOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
    QByteArray firstBytes;
public slots:
    void open(const QUrl& url)
    {
        urls << url;
        QFile file(url.toLocalFile());
        // Five bytes are exactly the length of "%PDF-". An unreadable file gives an empty array,
        // so bytes from an earlier call cannot satisfy a later check.
        firstBytes = file.open(QIODevice::ReadOnly) ? file.read(5) : QByteArray();
    }
};

// The text must match exactly. Callers click the result without a check, so the button has to
// exist.
QPushButton* buttonNamed(const QWidget* box, const QString& text)
{
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Matches a fragment, which lets a test find a long rich text by a few words of it.
QLabel* labelContaining(const QWidget* box, const QString& text)
{
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().contains(text)) {
            return label;
        }
    }
    return nullptr;
}

class WelcomeDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        parent = std::make_unique<QWidget>();
        // The handler registration is global to the process and points at a fixture member, so
        // TearDown has to remove it before opener is destroyed.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Members are destroyed in reverse order: parent goes first, taking its boxes along, and home
    // last.
    TestHome home;
    FileOpener opener;
    std::unique_ptr<QWidget> parent;
};

TEST_F(WelcomeDialogTest, BoxIsBuiltWithItsTextsAndBelongsToTheParent)
{
    auto welcome = std::make_unique<WelcomeDialog>(parent.get());
    CustomMessageBox* box = welcome->box();
    EXPECT_EQ(box->parent(), parent.get());
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(box->minimumWidth(), 600);
    EXPECT_NE(labelContaining(box, "Welcome to the new ULVO Dalvren Viewer 0.9.0"), nullptr);
    for (const char* row : {"Support of ULVO Look Library", "Color Panel for Look file creation and extraction",
                            "Dual Screen Mode and Workspaces"}) {
        EXPECT_NE(labelContaining(box, QLatin1String(row)), nullptr) << row;
    }
    QLabel* informative = labelContaining(box, "collect anonymous crash reports");
    ASSERT_NE(informative, nullptr);
    EXPECT_TRUE(informative->text().endsWith(
        "Further information see: <a href=\"privacy_addendum\" style=\"color:#3daee9; "
        "text-decoration:none;\">Privacy Policy</a>"));
    // A label that opens links itself would not emit linkActivated, and the click would bypass the
    // dialog's own handling.
    EXPECT_FALSE(informative->openExternalLinks());
    auto* check = box->findChild<QCheckBox*>();
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), "I agree to send anonymous crash reports");
    EXPECT_FALSE(check->isChecked()) << "never stored: unchecked";
    welcome.reset();
    EXPECT_NE(parent->findChild<CustomMessageBox*>(), nullptr) << "the box stays with its parent";
}

TEST_F(WelcomeDialogTest, CloseStoresTheCheckBoxAsTheDecision)
{
    WelcomeDialog welcome(parent.get());
    // Closing with the box unchecked is still a decision: decided becomes true while allowed stays
    // false, which reads as Revoked.
    const int result = driveModal([&welcome] { return welcome.exec(); },
                                  [](QWidget* box) { buttonNamed(box, "Close")->click(); });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(AppSettings::crashConsentDecided());
    EXPECT_FALSE(AppSettings::crashConsentAllowed());
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Revoked);

    // A second run shows that an earlier refusal can be overwritten by consent.
    WelcomeDialog again(parent.get());
    driveModal([&again] { return again.exec(); },
               [](QWidget* box) {
                   box->findChild<QCheckBox*>()->setChecked(true);
                   buttonNamed(box, "Close")->click();
               });
    EXPECT_TRUE(AppSettings::crashConsentAllowed());
    EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Given);

    WelcomeDialog third(parent.get());
    EXPECT_TRUE(third.box()->isFooterCheckBoxChecked()) << "starts from the stored consent";
}

TEST_F(WelcomeDialogTest, EscapeLeavesWithoutADecision)
{
    WelcomeDialog welcome(parent.get());
    const int result = driveModal([&welcome] { return welcome.exec(); },
                                  [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(AppSettings::crashConsentDecided());
}

TEST_F(WelcomeDialogTest, PrivacyLinkWritesTheAddendumIntoTheDataFolderAndOpensIt)
{
    WelcomeDialog welcome(parent.get());
    // The spelling with capitals shows that the link is compared case-sensitively.
    welcome.box()->onFooterLinkActivated(QStringLiteral("Privacy_Addendum"));
    welcome.box()->onFooterLinkActivated(QStringLiteral("https://elsewhere.example/x.pdf"));
    EXPECT_TRUE(opener.urls.isEmpty()) << "only our own link opens anything";

    welcome.box()->onFooterLinkActivated(QStringLiteral("privacy_addendum"));
    const QString expected = home.dataDirectory() + "/BetaPrivacyAddendum.pdf";
    // An assertion, because the next line indexes the list.
    ASSERT_EQ(opener.urls.size(), 1);
    EXPECT_EQ(opener.urls[0], QUrl::fromLocalFile(expected));
    EXPECT_EQ(opener.firstBytes, "%PDF-");
    EXPECT_FALSE(expected.startsWith(QDir::tempPath() + "/BetaPrivacyAddendum"));

    // A second opening replaces the copy, also one the user changed.
    QFile changed(expected);
    // Had the existing copy been kept, the recorder would read "old" instead of the PDF signature.
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("old");
    changed.close();
    welcome.box()->onFooterLinkActivated(QStringLiteral("privacy_addendum"));
    EXPECT_EQ(opener.urls.size(), 2);
    EXPECT_EQ(opener.firstBytes, "%PDF-");
}

TEST_F(WelcomeDialogTest, AddendumThatCannotBeWrittenShowsItsRealPath)
{
    // A file where the data folder belongs.
    QDir().mkpath(home.legacyDirectory());
    // With a plain file at this path, no folder can be created there and the copy has nowhere to
    // go.
    QFile blocker(home.dataDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WelcomeDialog welcome(parent.get());
    QString shown;
    driveModal(
        [&welcome] {
            // The error box opens inside this call, which therefore blocks until OK is clicked;
            // the 0 is only a result for driveModal.
            welcome.box()->onFooterLinkActivated(QStringLiteral("privacy_addendum"));
            return 0;
        },
        [&shown](QWidget* box) {
            // The texts are collected before the click, while the box is certain to exist.
            for (QLabel* label : box->findChildren<QLabel*>()) {
                shown += label->text() + '\n';
            }
            buttonNamed(box, "OK")->click();
        });
    EXPECT_TRUE(shown.contains("The Privacy Addendum could not be opened automatically.")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QDir::toNativeSeparators(home.dataDirectory() + "/BetaPrivacyAddendum.pdf")))
        << shown.toStdString();
    EXPECT_TRUE(opener.urls.isEmpty());
}

} // namespace

#include "WelcomeDialogTest.moc"
