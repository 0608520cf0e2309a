#pragma once

#include <QFrame>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CustomMessageBox;
class DropAreaWidget;
class QComboBox;
class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QStackedLayout;
class QTimer;
class QToolButton;

// The batch look export panel: an Ulvo page (creative LUTs and their target colour space) and a custom
// page (creative LUTs, SDR and HDR display LUTs), the start button and a progress area that fades out
// 5 s after an export. Only displays and forwards; GUI thread only.
class BatchLookExportView : public QFrame {
    Q_OBJECT
public:
    // (UTF-8 path, DalvQt::Types::ColorSpace)
    using LutEntry = std::pair<std::string, std::int32_t>;

    static constexpr int kFadeDelayMs = 5000;
    static constexpr int kFadeMs = 500;

    explicit BatchLookExportView(QWidget* parent);
    ~BatchLookExportView() override;

    QSize minimumSizeHint() const override;

    // 1 shows the custom page, anything else the Ulvo page.
    void setColorManagement(int colorManagement);
    // Every row with the target colour space chosen in the combo.
    std::vector<LutEntry> ulvoCmtLuts() const;
    // Every row with Tonra_WideGamut_V4.
    std::vector<LutEntry> customCmtLuts() const;
    // The first ticked SDR and HDR rows with the colour space of their option (CS_Undefined for the
    // placeholder); none unless both areas have a ticked row.
    std::optional<std::pair<LutEntry, LutEntry>> drtPair() const;
    void setStartEnabled(bool enabled);
    void setExporting(bool exporting);
    void setProgress(int value, int maximum, const QString& text);
    void setStatusText(const QString& text);

signals:
    void triggerBatchExportLook();
    void cancelBatchExportLook();
    void userInputChanged();

private:
    QWidget* buildUlvoPage();
    QWidget* buildCustomPage();
    QWidget* headingRow(const QString& caption, const QString& helpToolTip, void (BatchLookExportView::*help)());
    QToolButton* helpButton(const QString& toolTip);
    DropAreaWidget* dropArea(const char* objectName);
    void setUpDisplayArea(DropAreaWidget* area, const QStringList& options, const QString& warning);
    void setStartButtonLook(const QString& text, const QIcon& icon);
    void runHelp(const QString& title, const QString& text, const QList<QPair<QString, QString>>& rows);
    void onHelpUlvoCmt();
    void onHelpTargetColorSpace();
    void onHelpCustomCmt();
    void onHelpDrtSdr();
    void onHelpDrtHdr();

    std::unique_ptr<CustomMessageBox> mLutInfoBox;
    QStackedLayout* mPages = nullptr;
    QComboBox* mTargetColorSpace = nullptr;
    DropAreaWidget* mUlvoCmtArea = nullptr;
    DropAreaWidget* mCustomCmtArea = nullptr;
    DropAreaWidget* mDrtSdrArea = nullptr;
    DropAreaWidget* mDrtHdrArea = nullptr;
    QPushButton* mStartButton = nullptr;
    QWidget* mProgressWidget = nullptr;
    QLabel* mStatusLabel = nullptr;
    QProgressBar* mProgressBar = nullptr;
    QGraphicsOpacityEffect* mOpacity = nullptr;
    QPropertyAnimation* mFade = nullptr;
    QTimer* mFadeTimer = nullptr;
    bool mExporting = false;
};
