#pragma once

#include <QObject>

class QShortcut;
class QWidget;

namespace DalvQt::MainWindow {

class MenuBarRevealer;

// Lives as a child of one top-level window and follows its window state: in full screen the
// window gets the Escape shortcut "dalvFullScreenEscape" and, with a visible non-native menu bar,
// the menu-bar revealer; both go again when the window leaves full screen.
class FullScreenUxWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kObjectName = "dalvFullScreenWindowUx";
    static constexpr const char* kEscapeName = "dalvFullScreenEscape";

    explicit FullScreenUxWatcher(QWidget& window);

    bool eventFilter(QObject* watched, QEvent* event) override;

    void enterFullScreenUx();
    void leaveFullScreenUx();

    MenuBarRevealer* revealer() const { return mRevealer; }

private:
    QWidget* mWindow;
    QShortcut* mEscapeShortcut = nullptr;
    MenuBarRevealer* mRevealer = nullptr;
};

} // namespace DalvQt::MainWindow
