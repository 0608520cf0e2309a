#pragma once

#include <QObject>
#include <QString>

class CustomMessageBox;
class QWidget;

// The welcome box shown once per version: what is new, the crash-report consent (stored when
// "Close" is pressed) and a link that opens the embedded privacy addendum. The box belongs to the
// parent widget given here, not to this object. GUI thread only.
class WelcomeDialog : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPrivacyLink = "privacy_addendum";
    static constexpr const char* kAddendumFileName = "BetaPrivacyAddendum.pdf";

    explicit WelcomeDialog(QWidget* parent);

    int exec();
    CustomMessageBox* box() const { return mBox; }

    // Where the privacy addendum is copied before it is opened: the user's own data folder.
    static QString addendumPath();

private:
    void openPrivacyAddendum(const QString& link);

    CustomMessageBox* mBox;
};
