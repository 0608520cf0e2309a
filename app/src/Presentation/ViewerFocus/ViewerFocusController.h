#pragma once

#include "Presentation/ViewerFocus/ViewerFocusMode.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QWidget;

namespace DalvQt::ViewerFocus {

// Switches the focus modes: hides and restores the main window's docks and the strips around the
// picture, takes Tab application-wide and offers the "Viewer Size Modes" menu. GUI thread.
class ViewerFocusController : public QObject {
    Q_OBJECT

public:
    explicit ViewerFocusController(QMainWindow* window, QObject* parent = nullptr);

    void setWidgets(QWidget* toolbar, QWidget* clipInfo, QWidget* playerControls);
    Mode mode() const { return mMode; }
    // The menu is created on the first call.
    QAction* sizeModesMenuAction();

    bool eventFilter(QObject* object, QEvent* event) override;

public slots:
    void setMode(DalvQt::ViewerFocus::Mode mode);
    void setDualScreenActive(bool active);

signals:
    void modeChanged(DalvQt::ViewerFocus::Mode mode);
    void availableModesChanged(QList<DalvQt::ViewerFocus::Mode> modes);

private:
    void hidePanels();
    void restorePanels();
    void showStrips(Mode mode);
    void updateMenu();

    QPointer<QMainWindow> mWindow;
    Mode mMode = Mode::Default;
    bool mDualScreen = false;
    QList<QPointer<QWidget>> mHiddenPanels;
    QList<QPointer<QWidget>> mRaisedPanels;
    QPointer<QWidget> mToolbar;
    QPointer<QWidget> mClipInfo;
    QPointer<QWidget> mPlayerControls;
    QPointer<QMenu> mMenu;
    QPointer<QActionGroup> mGroup;
};

} // namespace DalvQt::ViewerFocus
