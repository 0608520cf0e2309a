/*
 * Builds the main window and carries its state between runs. The constructor makes the actions,
 * then the menus that hold them, then the log dock, which needs the Window menu to register
 * itself. restoreSettings lays out the docks by default, keeps that layout as the canonical one
 * and puts the saved state on top; applyRestoredWindowState later gives back the maximized or
 * full-screen bits held back meanwhile. An application-wide event filter records the last normal
 * geometry and catches the full-screen key. Closing first takes windows out of full screen through
 * the sequencer, then writes the settings and queues the application's quit.
 */
#include "Presentation/MainWindow/DalvMainWindow.h"

#include "Core/Logger.h"
#include "Presentation/Dialogs/AboutDialog.h"
#include "Presentation/Dialogs/ShortcutsDialog.h"
#include "Presentation/Dock/ToolbarDockWidget.h"
#include "Presentation/Log/GuiLogHandler.h"
#include "Presentation/Log/LogWidget.h"
#include "Presentation/MainWindow/FullScreenUx.h"
#include "Presentation/MainWindow/MainWindowLayout.h"
#include "Presentation/MainWindow/NativeWindowBridge.h"
#include "Presentation/MainWindow/WindowStateSequencer.h"
#include "Presentation/MainWindow/WindowSteps.h"
#include "Utils/AppPaths.h"
#include "Utils/UiHelpers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDockWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTextEdit>
#include <QUrl>
#include <QWindow>

#ifndef DALV_ONLINE_HELP_HOST
// Takes effect only when the build does not define the host itself.
#define DALV_ONLINE_HELP_HOST "www.ulvo.example"
#endif

namespace {

constexpr const char* kProductName = AppPaths::kDisplayName;
constexpr const char* kLogSinkName = "debugWidget";
constexpr const char* kGeometryKey = "MainWindow/geometry";
constexpr const char* kWindowStateKey = "MainWindow/windowState";
constexpr const char* kFloatingStateKey = "DockWidget/floatingState";
constexpr const char* kHelpPath = "/en/learn-help/learn-help-camera-system/tools/ulvo-dalvren";
constexpr int kMinimumWidth = 1400;
constexpr int kMinimumHeight = 730;
constexpr int kLayoutVersion = 0;
// The states whose geometry must not be remembered as the normal one; rememberNormalGeometry adds
// minimized to them.
constexpr Qt::WindowStates kNotNormal = Qt::WindowMaximized | Qt::WindowFullScreen;

// Returns an empty list both when the menu has no separator and when the separator is its last
// entry; insertActionSorted then appends.
QList<QAction*> actionsAfterFirstSeparator(const QMenu& menu)
{
    const QList<QAction*> actions = menu.actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions[i]->isSeparator()) {
            return actions.mid(i + 1);
        }
    }
    return {};
}

// Keeps the entries after the first separator in order of their lower-cased texts; equal texts
// keep the order they were added in.
void insertActionSorted(QMenu& menu, QAction* action)
{
    // An ampersand that marks a mnemonic is part of the text and so counts in the order.
    const QString key = action->text().toLower();
    for (QAction* candidate : actionsAfterFirstSeparator(menu)) {
        // The strict comparison puts an equal text behind the ones already there. With
        // "Application Log" and "Metadata" present, "Batch" is not below "application log" but is
        // below "metadata", so it goes between them.
        if (candidate->text().toLower() > key) {
            menu.insertAction(candidate, action);
            return;
        }
    }
    menu.addAction(action);
}

// A null object name or an empty status tip leaves that property unset. The parent owns the
// action.
QAction* makeAction(QObject* parent, const QString& text, const char* objectName, const QString& statusTip)
{
    auto* action = new QAction(text, parent);
    if (objectName != nullptr) {
        action->setObjectName(QLatin1String(objectName));
    }
    if (!statusTip.isEmpty()) {
        action->setStatusTip(statusTip);
    }
    return action;
}

// Reading and writing both open the file through here, so they agree on path and format.
QSettings openSettings() { return QSettings(AppPaths::settingsFilePath(), QSettings::IniFormat); }

} // namespace

DalvMainWindow::DalvMainWindow(QWidget* parent) : QMainWindow(parent)
{
    // createMenus adds the action pointers to the menus, so the actions must exist first.
    createActions();
    createMenus();
    setAcceptDrops(true);
    setWindowTitle(applicationTitle());
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    setDockOptions((dockOptions() & ~QMainWindow::AnimatedDocks) | QMainWindow::AllowNestedDocks);

    auto* placeholder = new QLabel(this);
    placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCentralWidget(placeholder);

    // Has to follow createMenus: addWindowMenuAction silently drops an action while the Window
    // menu is still null.
    createLogDock();
    DalvQt::MainWindow::disableWindowManagerAnimations(*this);
    DalvQt::MainWindow::installFullScreenUx(*this);
    // Installed on the application, the filter sees the events of every object in the GUI thread,
    // not just this window's. That lets the full-screen key work from other windows, and it is why
    // eventFilter compares the watched object before handling window events.
    qApp->installEventFilter(this);
}

DalvMainWindow::~DalvMainWindow()
{
    qApp->removeEventFilter(this);
    // The sink holds a plain pointer to the log handler, which goes with this window.
    Logger::instance().removeSink(kLogSinkName);
}

QString DalvMainWindow::onlineHelpUrl()
{
    return QStringLiteral("https://") + QLatin1String(DALV_ONLINE_HELP_HOST) + QLatin1String(kHelpPath);
}

void DalvMainWindow::createActions()
{
    const QString product = QLatin1String(kProductName);

    mAboutAction = makeAction(this, tr("&About ") + product, "AboutAction", tr("Show the application's About box"));
    mAboutAction->setMenuRole(QAction::AboutRole);
    connect(mAboutAction, &QAction::triggered, this, &DalvMainWindow::about);

    mQuitAction = makeAction(this, tr("&Quit %1").arg(product), "QuitAction",
                             tr("Close all windows and quit the application."));
    mQuitAction->setShortcut(QKeySequence::Quit);
    mQuitAction->setShortcutContext(Qt::ApplicationShortcut);
    // Quit only closes this window, so it passes through closeEvent with its full-screen wait and
    // saving of settings instead of ending the application directly.
    connect(mQuitAction, &QAction::triggered, this, &QWidget::close);

    mMinimizeAction = makeAction(this, tr("&Minimize "), nullptr, tr("Minimize the active window to the Dock."));
    connect(mMinimizeAction, &QAction::triggered, this, &QWidget::showMinimized);

    mSupportAction = makeAction(this, tr("&Contact Support / Leave Feedback "), "SupportAction",
                                tr("Contact the ULVO support to file a bug or give feedback."));
    // Connects signal to signal: the window does nothing itself, and whoever listens to
    // openContactSupport handles the request.
    connect(mSupportAction, &QAction::triggered, this, &DalvMainWindow::openContactSupport);

    mShortcutsAction =
        makeAction(this, tr("Shortcuts"), "ShortcutsAction", tr("Show the list of keyboard shortcuts."));
    connect(mShortcutsAction, &QAction::triggered, this, &DalvMainWindow::showShortcuts);

    mFullScreenAction = makeAction(this, tr("&Toggle Full Screen "), "FullScreenAction",
                                   tr("Fills the screen with the active window or returns it to normal view."));
    mFullScreenAction->setShortcut(fullScreenKey());
    mFullScreenAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(mFullScreenAction, &QAction::triggered, this, [this] { toggleFullScreen(); });

    mDockAllPanelsAction = makeAction(this, tr("Dock All Panels"), "DockAllPanelsAction",
                                      tr("Re-dock all floating panels back into their window."));
}

void DalvMainWindow::createMenus()
{
    QMenuBar* bar = menuBar();
    // With the cocoa platform plugin no File menu is made; Quit would be its only entry here.
    if (QGuiApplication::platformName() != QLatin1String("cocoa")) {
        QMenu* fileMenu = bar->addMenu(tr("&File"));
        fileMenu->setObjectName(QStringLiteral("FileMenu"));
        fileMenu->addAction(mQuitAction);
    }
    mEditMenu = bar->addMenu(tr("&Edit"));
    mEditMenu->setObjectName(QStringLiteral("EditMenu"));

    mViewMenu = bar->addMenu(tr("&View"));
    mViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    // The numbers are sort keys, not positions: 0 and 4 leave 1 to 3 for actions that others want
    // between these two.
    addViewMenuAction(mFullScreenAction, 0);
    addViewMenuAction(mDockAllPanelsAction, 4);

    mWindowMenu = bar->addMenu(tr("&Window"));
    mWindowMenu->setObjectName(QStringLiteral("WindowMenu"));
    mWindowMenu->addAction(mMinimizeAction);
    // This separator is the boundary insertActionSorted looks for: Minimize stays above it, and
    // the dock entries are sorted below it.
    mWindowMenu->addSeparator();

    mHelpMenu = bar->addMenu(tr("&Help"));
    mHelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    mHelpMenu->addAction(mAboutAction);
    mHelpMenu->addSeparator();
    mHelpMenu->addAction(mShortcutsAction);
    mHelpMenu->addAction(mSupportAction);
    QAction* help = mHelpMenu->addAction(tr("Online Help"));
    connect(help, &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(onlineHelpUrl())); });
}

void DalvMainWindow::createLogDock()
{
    auto* view = new QTextEdit(this);
    auto* handler = new GuiLogHandler(view, kMaxLogLines, this);
    Logger& logger = Logger::instance();
    // The sink is registered under the name the destructor later uses to remove it, so both must
    // use the same constant. Messages below info level do not reach the widget.
    logger.addQtSink(handler, kLogSinkName, "Widget which logs debug messages.", spdlog::level::info);
    if (const auto defaultLogger = logger.defaultLogger()) {
        logger.connect(defaultLogger, kLogSinkName);
    }
    auto* logWidget = new LogWidget(view, this);

    mLogDock = new ToolbarDockWidget(tr("Application Log"), this);
    mLogDock->setWidget(logWidget);
    // saveState and the floating map identify a dock by its object name, so changing this name
    // loses the dock's saved place.
    mLogDock->setObjectName(QStringLiteral("LogWidget"));
    mLogDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);
    mLogDock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    addDockWidget(Qt::BottomDockWidgetArea, mLogDock);
    addWindowMenuAction(mLogDock->toggleViewAction());
    // Hidden by default; the toggle action in the Window menu or a restored layout shows it.
    mLogDock->hide();
}

void DalvMainWindow::addWindowMenuAction(QAction* action)
{
    if (mWindowMenu != nullptr && action != nullptr) {
        insertActionSorted(*mWindowMenu, action);
    }
}

void DalvMainWindow::addEditMenuAction(QAction* action)
{
    if (mEditMenu != nullptr && action != nullptr) {
        mEditMenu->addAction(action);
    }
}

void DalvMainWindow::addViewMenuAction(QAction* action, int order)
{
    if (action == nullptr) {
        return;
    }
    // An order already in use is overwritten: the earlier action disappears from the menu at the
    // rebuild below.
    mViewMenuActions[order] = action;
    rebuildViewMenu();
}

void DalvMainWindow::rebuildViewMenu()
{
    if (mViewMenu == nullptr) {
        return;
    }
    // The menu is refilled from the map, which iterates in ascending order. QMenu::clear deletes
    // actions that the menu itself owns and no other widget shows, so an action registered here
    // should have another owner, as the window's own actions do.
    mViewMenu->clear();
    for (const auto& [order, action] : mViewMenuActions) {
        // The entry turns null when its action is destroyed elsewhere; it stays in the map and is
        // skipped.
        if (!action.isNull()) {
            mViewMenu->addAction(action.data());
        }
    }
}

void DalvMainWindow::setSaveSettingsOverride(std::function<bool()> override)
{
    mSaveSettingsOverride = std::move(override);
}

void DalvMainWindow::about()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void DalvMainWindow::showShortcuts()
{
    // The dialog is made on first use and then reused. Should it be deleted, the QPointer becomes
    // null and the next call makes a new one.
    if (mShortcutsDialog.isNull()) {
        mShortcutsDialog = new ShortcutsDialog(this);
    }
    mShortcutsDialog->show();
    mShortcutsDialog->raise();
    mShortcutsDialog->activateWindow();
}

void DalvMainWindow::toggleFullScreen()
{
    // Picks the window to toggle in three steps: the top-level widget behind the focused native
    // window, else the active window, else this one. A focused window that belongs to no widget
    // therefore falls through to the next step.
    QWidget* target = nullptr;
    if (QWindow* focus = QGuiApplication::focusWindow()) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == focus) {
                target = widget;
                break;
            }
        }
    }
    if (target == nullptr && QApplication::activeWindow() != nullptr) {
        target = QApplication::activeWindow()->window();
    }
    if (target == nullptr) {
        target = this;
    }
    // The change goes through the sequencer as a job of one step, like the exits from full screen
    // elsewhere. Its direction is fixed here, from the state at the time of the call.
    DalvQt::MainWindow::WindowStateSequencer::Job job;
    job.name = QStringLiteral("toggle full screen");
    job.steps.push_back(target->isFullScreen() ? DalvQt::MainWindow::WindowSteps::exitFullScreen(*target)
                                               : DalvQt::MainWindow::WindowSteps::enterFullScreen(*target));
    DalvQt::MainWindow::WindowStateSequencer::instance()->enqueue(std::move(job));
}

void DalvMainWindow::rememberNormalGeometry()
{
    // Stores nothing while any of the three bits is set, so the last normal geometry survives a
    // stay in full screen, maximized or minimized state.
    if ((windowState() & (kNotNormal | Qt::WindowMinimized)) == Qt::WindowNoState) {
        mLastNormalGeometry = saveGeometry();
    }
}

bool DalvMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        // A WinIdChange means the widget has a different native window, so the setting made in the
        // constructor has to be applied again. While the handle is still null there is nothing to
        // apply it to.
        if (event->type() == QEvent::WinIdChange && windowHandle() != nullptr) {
            DalvQt::MainWindow::disableWindowManagerAnimations(*this);
        } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            rememberNormalGeometry();
        }
    }
    if (event->type() == QEvent::KeyPress && mFullScreenAction != nullptr) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence own = fullScreenKey();
        // Accepts the platform's standard full-screen keys as well as the application's own. The
        // empty check keeps an unset own key from being compared.
        const bool fullScreenKeyPressed = key->matches(QKeySequence::FullScreen) ||
            (!own.isEmpty() && QKeySequence(key->keyCombination()) == own);
        // Auto-repeats are left out so that holding the key toggles once instead of flipping back
        // and forth. Returning true consumes the press, so it cannot trigger anything further
        // along.
        if (!key->isAutoRepeat() && fullScreenKeyPressed) {
            mFullScreenAction->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void DalvMainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // An empty menu in place of the standard list of docks and tool bars.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void DalvMainWindow::closeEvent(QCloseEvent* event)
{
    using namespace DalvQt::MainWindow;
    // Covers all top-level windows, not only this one, and counts a window whose full-screen
    // transition is still running.
    QList<QWidget*> fullScreen;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isFullScreen() || isNativeFullScreen(*widget) || isFullScreenTransitionInFlight(*widget)) {
            fullScreen << widget;
        }
    }
    const bool waitForWindows = !fullScreen.isEmpty() || anyFullScreenTransitionInFlight();
    // With the limit of 2, the first and second close that find such a window are ignored and
    // queued again, raising the counter to 1 and then 2. A third goes ahead even if a window is
    // still in full screen.
    if (waitForWindows && mDeferredCloses < kMaxDeferredCloses) {
        ++mDeferredCloses;
        event->ignore();
        WindowStateSequencer::Job job;
        job.name = QStringLiteral("close after leaving full screen");
        for (QWidget* widget : fullScreen) {
            job.steps.push_back(WindowSteps::exitFullScreen(*widget));
        }
        // The job runs later and may outlive this window, so the last step checks a QPointer
        // instead of capturing a plain pointer. Its close() enters this method again, which
        // repeats the check.
        const QPointer<DalvMainWindow> self(this);
        job.steps.push_back(WindowSteps::call([self] {
            if (self) {
                self->close();
            }
        }));
        WindowStateSequencer::instance()->enqueue(std::move(job));
        return;
    }
    // Reaching this line with waitForWindows still true means the deferrals are used up.
    const bool forced = waitForWindows;
    if (forced) {
        qWarning() << "Closing the main window although a window did not leave full screen after"
                   << mDeferredCloses << "attempts; saving its last normal geometry.";
    }
    // Reset after the warning has printed the count, so that a later close gets its full number of
    // deferrals again.
    mDeferredCloses = 0;
    // The window writes its own settings when no override is set or when the override returns
    // false.
    if (!mSaveSettingsOverride || !mSaveSettingsOverride()) {
        // In a forced close the current geometry may be that of a full-screen window, so the last
        // normal one is preferred. If none was ever recorded, the current one is written after
        // all.
        writeSettings(forced && !mLastNormalGeometry.isEmpty() ? mLastNormalGeometry : saveGeometry());
    }
    QWidget::closeEvent(event);
    // The application ends with its main window. The toolkit quits only once no parentless window is left,
    // and a notice box of a background job is one, in a modal loop of its own that nothing would end: the
    // quit, once this close is done, closes every window left and ends every loop.
    if (event->isAccepted() && QGuiApplication::quitOnLastWindowClosed()) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}

void DalvMainWindow::saveSettings() { writeSettings(saveGeometry()); }

void DalvMainWindow::writeSettings(const QByteArray& geometry)
{
    QSettings settings = openSettings();
    settings.setValue(QLatin1String(kGeometryKey), geometry);
    settings.setValue(QLatin1String(kWindowStateKey), saveState(kLayoutVersion));
    QVariantMap floating;
    // The search is recursive and the map is keyed by object name, so docks need distinct names;
    // two with the same name would share one entry.
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        floating.insert(dock->objectName(), dock->isFloating());
    }
    settings.setValue(QLatin1String(kFloatingStateKey), floating);
}

// Call it once the docks have been added: both the default layout and restoreState work on docks
// that exist. The defaults come first, so whatever is missing or unreadable in the settings simply
// leaves them in place.
void DalvMainWindow::restoreSettings()
{
    DalvQt::MainWindow::applyDefaultTabification(*this);
    resize(kDefaultWidth, kDefaultHeight);
    DalvQt::MainWindow::applyDefaultDockSizes(*this);
    // Taken before any saved state is applied, so canonicalLayout() returns the default
    // arrangement and not the user's.
    mCanonicalLayout = saveState(kLayoutVersion);

    QSettings settings = openSettings();
    const QByteArray geometry = settings.value(QLatin1String(kGeometryKey)).toByteArray();
    const QByteArray layout = settings.value(QLatin1String(kWindowStateKey)).toByteArray();
    const QVariantMap floating = settings.value(QLatin1String(kFloatingStateKey)).toMap();
    // Checked after the reads, so that an access or format error shows up here. The early return
    // leaves mStrippedWindowStates empty, and applyRestoredWindowState then adds no bits.
    if (settings.status() != QSettings::NoError) {
        qWarning() << "Could not read settings file" << settings.fileName()
                   << "- starting with the default window layout. QSettings status:" << int(settings.status());
        rememberNormalGeometry();
        return;
    }
    // An empty value, as on a first start, is not an error and skips the restore without a
    // warning.
    if (!geometry.isEmpty() && !restoreGeometry(geometry)) {
        qWarning("MainWindow geometry could not be restored (corrupt blob) - using the default geometry.");
    }
    // restoreGeometry can bring back maximized or full screen. The bits come off before the next
    // line, which would otherwise record nothing, and wait for applyRestoredWindowState.
    mStrippedWindowStates = DalvQt::MainWindow::stripMaximizedAndFullScreen(*this);
    rememberNormalGeometry();
    if (!layout.isEmpty() && !restoreState(layout, kLayoutVersion)) {
        qWarning("MainWindow layout could not be restored (corrupt blob) - using the default layout.");
    }
    for (auto entry = floating.cbegin(); entry != floating.cend(); ++entry) {
        auto* dock = findChild<QDockWidget*>(entry.key());
        // Entries saved as false, and names with no dock in this window, are left as restoreState
        // placed them.
        if (dock != nullptr && entry.value().toBool()) {
            dock->show();
            dock->raise();
            dock->setFloating(true);
        }
    }
}

// Second half of the restore, to be called after restoreSettings. The held bits are cleared once
// used, so another call changes no state but still emits the signal.
void DalvMainWindow::applyRestoredWindowState()
{
    DalvQt::MainWindow::reapplyMaximizedAndFullScreen(*this, mStrippedWindowStates);
    mStrippedWindowStates = {};
    emit configurationRestored();
}
