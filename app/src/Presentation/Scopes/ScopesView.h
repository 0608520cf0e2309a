#pragma once

#include "Presentation/Scopes/ScopesResult.h"
#include "Presentation/Scopes/ScopesSettings.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

// The Scopes dock's contents: the controls, four panes and the statistics as text. Shows and forwards only.
class ScopesView : public QWidget {
    Q_OBJECT
public:
    explicit ScopesView(QWidget* parent = nullptr);

    void showSettings(const ScopesSettings& settings);
    // The statistics' heading names their frame, by its timecode where one is given.
    void showResult(const ScopesResult& result, const QString& statisticsTimecode = {});
    // Whether the Log source may be chosen (clips with a camera log signal).
    void setLogAvailable(bool available);
    // The statistics as the Copy button puts them on the clipboard.
    QString statisticsText() const;
    // The panes as shown, side by side in two rows.
    QImage panesImage() const;
    QSize paneSize() const;
    // The area tool's button, without telling areaToolToggled.
    void setAreaToolChecked(bool checked);
    bool areaToolChecked() const;

signals:
    void settingsEdited(const ScopesSettings& settings);
    void copyRequested();
    void saveImageRequested();
    // The area tool: while on, a rectangle dragged on the viewer is what the scopes measure.
    void areaToolToggled(bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ScopesSettings editedSettings() const;
    // Shows text in the label, which keeps its fixed size while only digits change.
    static void showKeepingSize(QLabel* label, const QString& text, QString& shape);
    void releaseSizes();
    void emitEdited();

    ScopesSettings mShown;
    QComboBox* mSource = nullptr;
    QComboBox* mScale = nullptr;
    QSlider* mIntensity = nullptr;
    QComboBox* mZoom = nullptr;
    QCheckBox* mHistogramParade = nullptr;
    QCheckBox* mHistogramLog = nullptr;
    QPushButton* mCopy = nullptr;
    QPushButton* mSave = nullptr;
    QPushButton* mAreaTool = nullptr;
    std::array<QComboBox*, ScopesSettings::kPanes> mPaneKinds{};
    std::array<QWidget*, ScopesSettings::kPanes> mPanes{};
    std::array<QImage, ScopesSettings::kPanes> mPaneImages;
    // Rows R, G, B, Luma; columns min, mean, max, clipped, crushed.
    std::array<std::array<QLabel*, 5>, 4> mStatistics{};
    QLabel* mStatisticsCaption = nullptr;
    // Each label's text with its digits as 0: what its fixed size was made for (empty: not fixed).
    std::array<std::array<QString, 5>, 4> mStatisticShapes;
    QString mCaptionShape;
    bool mUpdating = false;
};
