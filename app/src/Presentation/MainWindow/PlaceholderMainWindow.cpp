#include "Presentation/MainWindow/PlaceholderMainWindow.h"

#include "Core/Logger.h"
#include "Presentation/Log/GuiLogHandler.h"
#include "Presentation/Log/LogWidget.h"
#include "Utils/AppPaths.h"

#include <QTextEdit>

namespace {
constexpr const char* kLogSinkName = "debugWidget";
} // namespace

PlaceholderMainWindow::PlaceholderMainWindow(QWidget* parent)
    : QMainWindow(parent), mLogView(new QTextEdit()), mLogHandler(new GuiLogHandler(mLogView, kMaxLogLines, this))
{
    setWindowTitle(applicationTitle());
    resize(960, 600);

    Logger& logger = Logger::instance();
    logger.addQtSink(mLogHandler, kLogSinkName, "Widget which logs debug messages.", spdlog::level::info);
    if (const auto defaultLogger = logger.defaultLogger()) {
        logger.connect(defaultLogger, kLogSinkName);
    }
    setCentralWidget(new LogWidget(mLogView, this));
}

PlaceholderMainWindow::~PlaceholderMainWindow()
{
    // The sink holds a plain pointer to the handler, which goes with this window.
    Logger::instance().removeSink(kLogSinkName);
}

void PlaceholderMainWindow::restoreSettings()
{
    // The saved geometry, dock layout and floating docks are restored once the real window exists.
}

void PlaceholderMainWindow::applyRestoredWindowState() { emit configurationRestored(); }
