#pragma once

class QMenu;

#include "Presentation/Viewer/ViewerToolbarEnums.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>

class GpuDeviceView;
class QAction;
class QComboBox;
class QIcon;
class QLabel;
class QToolBar;

// The strip above the viewer: the zoom level and the presenter's actions on the left; the device,
// the viewer-mode and look-source drop-downs, the viewing colour space and Apply Look on the right.
// Programmatic changes of the colour-space combo box emit nothing; a user's choice emits
// colorSpaceChanged. GUI thread.
class ViewerToolbarWidget : public QFrame {
    Q_OBJECT

public:
    explicit ViewerToolbarWidget(QWidget* parent = nullptr);

    // The combo box's texts, built once on first use.
    static const QMap<ViewerToolbarEnums::ColorSpace, QString>& colorSpaceNames();

    void setZoomLevel(int zoomLevel);
    // "ApplyLookButton" goes to the right tool bar, every other action to the left one, in order.
    void setActions(const QList<QAction*>& actions);
    // Inserted before Apply Look (appended without it); a null widget is ignored.
    void addLookSourceDropdown(QWidget* dropdown);
    // Inserted with its icon before the colour-space icon; a null widget is ignored.
    void addViewerModeDropdown(QWidget* dropdown);
    // A button that opens the overlay menu, before the snapshot button; the shortcuts of keyActions act
    // in this widget's window.
    void addOverlayMenu(QMenu* menu, const QList<QAction*>& keyActions);
    // Replaces the custom rows: a disabled "Custom" header, then "SDR - ..." and "HDR - ...".
    void setCustomColorSpaces(ViewerToolbarEnums::ColorSpace sdr, ViewerToolbarEnums::ColorSpace hdr);
    // Removes the custom rows; their texts stay remembered.
    void removeCustomColorSpaces();
    // A custom choice selects its custom row when there is one, else the first row holding the space.
    void selectColorSpace(ViewerToolbarEnums::ColorSpace colorSpace, bool isCustom);
    void setColorSpaceEnabled(bool enabled);
    GpuDeviceView* gpuDeviceView() const { return mGpuDeviceView; }

signals:
    void colorSpaceChanged(ViewerToolbarEnums::ColorSpace colorSpace, bool isCustom);

private:
    void onColorSpaceRowChanged(int row);
    QLabel* iconLabel(const QIcon& icon);

    QLabel* mZoomLabel;
    QToolBar* mLeftToolBar;
    QToolBar* mRightToolBar;
    GpuDeviceView* mGpuDeviceView;
    QLabel* mColorSpaceLabel;
    QAction* mColorSpaceLabelAction = nullptr;
    QComboBox* mColorSpaceComboBox;
    QString mSdrText;
    QString mHdrText;
};
