#pragma once

#include <QWidget>

class QCheckBox;

// The crash-report consent; a toggle stores the decision and applies it at once.
class PrivacyAppSettingsWidget : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyAppSettingsWidget(QWidget* parent = nullptr);

private:
    QCheckBox* mCrashReportCheckBox;
};
