#pragma once

#include <QWidget>

class QDoubleSpinBox;

// The viewer's zebra levels, in percent of display code; a change is stored at once.
class ViewerAppSettingsWidget : public QWidget {
    Q_OBJECT
public:
    explicit ViewerAppSettingsWidget(QWidget* parent = nullptr);

signals:
    void viewerSettingsChanged();

private:
    void store();

    QDoubleSpinBox* mHigh;
    QDoubleSpinBox* mBandCentre;
    QDoubleSpinBox* mBandHalfWidth;
};
