/*
 * Follows log lines from an spdlog logger through the queued Qt sink and GuiLogHandler into a
 * QTextEdit. The fixture logs from a helper thread, so a line first waits in the handler's queue;
 * the test thread owns the view and moves lines into it by running posted events, letting the
 * timer fire or calling processItems itself. Other tests cover level colours, Latin-1 and UTF-8
 * text, the line limit and an asynchronous logger fed from inside a view update. The last test
 * needs no logger and checks the LogWidget around such a view.
 */
#include "TestHome.h"

#include "Presentation/Log/GuiLogHandler.h"
#include "Presentation/Log/LogWidget.h"
#include "Presentation/Log/QueuedQtSink.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/logger.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using Sink = spdlog::sinks::QueuedQtSink<std::mutex>;

class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        view = std::make_unique<QTextEdit>();
        // 500 is the line limit that KeepsAtMostTheMaximumLines relies on.
        handler = std::make_unique<GuiLogHandler>(view.get(), 500);
        sink = std::make_shared<Sink>(handler.get(), false, false);
        logger = std::make_shared<spdlog::logger>("view", sink);
        // spdlog loggers start at info, which would drop the trace and debug cases before they
        // reach the sink.
        logger->set_level(spdlog::level::trace);
    }

    // The sink runs on the logger's worker thread in the application; so it does here.
    template <typename Fn>
    static void offThread(Fn fn)
    {
        std::thread worker(fn);
        // Joining before returning makes the queue size exact: the logger is synchronous, so its
        // messages have passed the sink by then.
        worker.join();
    }

    // Runs the posted requests (the immediate drain, timer starts) without waiting for timers.
    static void runPosted() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    // Lets the timer drain the queue; the bound only guards against a hang.
    void drain()
    {
        QElapsedTimer guard;
        guard.start();
        while ((handler->queueSize() > 0 || handler->isTimerActive()) && guard.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }

    // Each shown line ends with a line break: an untouched document has one block and counts as 0,
    // one line gives two blocks and counts as 1.
    int lines() const { return view->document()->blockCount() - 1; } // the last block is the empty one

    // Each object is given a raw pointer or a share of the one before it. Members are destroyed in
    // reverse order, so logger and sink go before the handler, and the handler before the view.
    std::unique_ptr<QTextEdit> view;
    std::unique_ptr<GuiLogHandler> handler;
    std::shared_ptr<Sink> sink;
    std::shared_ptr<spdlog::logger> logger;
};

TEST_F(LogViewTest, OneMessageIsShownAtOnceWithoutTheTimer)
{
    offThread([this] { logger->info("hello"); });
    EXPECT_EQ(handler->queueSize(), 1);
    runPosted();
    EXPECT_EQ(handler->queueSize(), 0);
    EXPECT_FALSE(handler->isTimerActive());
    EXPECT_TRUE(view->toPlainText().endsWith("[view] [info] hello\n")) << view->toPlainText().toStdString();
}

// 250 messages leave the queue as 100, 100 and 50. The first batch comes from the posted drain and
// the next two from direct processItems calls, so the counts do not depend on timing.
TEST_F(LogViewTest, BurstFromAnotherThreadDrainsInBatchesOfAHundred)
{
    std::thread producer([this] {
        for (int i = 0; i < 250; ++i) {
            logger->info("message {}", i);
        }
    });
    producer.join();
    EXPECT_EQ(handler->queueSize(), 250);
    EXPECT_EQ(lines(), 0); // nothing touches the view off the GUI thread

    runPosted(); // the immediate drain and the timer start
    EXPECT_EQ(lines(), 100);
    EXPECT_EQ(handler->queueSize(), 150);
    EXPECT_TRUE(handler->isTimerActive());

    handler->processItems(); // one timer tick
    EXPECT_EQ(lines(), 200);
    EXPECT_TRUE(handler->isTimerActive());
    handler->processItems();
    EXPECT_EQ(lines(), 250);
    EXPECT_FALSE(handler->isTimerActive()); // the drain that empties the queue stops the timer
    EXPECT_TRUE(view->document()->findBlockByNumber(249).text().endsWith("message 249"));
}

TEST_F(LogViewTest, TimerDrainsEverythingThroughTheEventLoop)
{
    std::thread producer([this] {
        for (int i = 0; i < 320; ++i) {
            logger->warn("w {}", i);
        }
    });
    producer.join();
    // 320 takes three full batches and one of 20, more than the posted drain alone can show, so
    // the timer has to fire.
    drain();
    EXPECT_EQ(lines(), 320);
    EXPECT_FALSE(handler->isTimerActive());
}

TEST_F(LogViewTest, KeepsAtMostTheMaximumLines)
{
    offThread([this] {
        for (int i = 0; i < 500; ++i) {
            logger->info("line {}", i);
        }
    });
    runPosted();
    drain();
    ASSERT_EQ(lines(), 500);
    EXPECT_TRUE(view->document()->firstBlock().text().endsWith("line 0"));
    offThread([this] { logger->info("line 500"); });
    runPosted();
    EXPECT_EQ(lines(), 500);
    EXPECT_TRUE(view->document()->firstBlock().text().endsWith("line 1"));
}

struct ColourCase {
    spdlog::level::level_enum level;
    const char* name;
    Qt::GlobalColor foreground;
    bool redBackground;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class LevelColourTest : public LogViewTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(LevelColourTest, LevelNameIsColouredAndTheRestIsNot)
{
    offThread([this] { logger->log(GetParam().level, "text"); });
    runPosted();
    const QTextBlock block = view->document()->firstBlock();
    const QString text = block.text();
    // indexOf gives -1 when the name is missing, which becomes 0 here and fails the assertion;
    // otherwise nameAt is the first letter after the bracket.
    const int nameAt = int(text.indexOf(QString("[") + GetParam().name + "]")) + 1;
    ASSERT_GT(nameAt, 0) << text.toStdString();
    QTextCursor cursor(view->document());
    // charFormat() describes the character before the cursor, so the cursor goes one past the
    // first letter of the name.
    cursor.setPosition(block.position() + nameAt + 1);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(GetParam().foreground));
    if (GetParam().redBackground) {
        EXPECT_EQ(cursor.charFormat().background().color(), QColor(Qt::red));
    }
    // By the same rule this reads the x of "text", which lies outside the coloured name.
    cursor.setPosition(block.position() + int(text.size()) - 1);
    EXPECT_NE(cursor.charFormat().foreground().color(), QColor(GetParam().foreground));
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelColourTest,
                         ::testing::Values(ColourCase{spdlog::level::trace, "trace", Qt::gray, false},
                                           ColourCase{spdlog::level::debug, "debug", Qt::cyan, false},
                                           ColourCase{spdlog::level::info, "info", Qt::green, false},
                                           ColourCase{spdlog::level::warn, "warning", Qt::yellow, false},
                                           ColourCase{spdlog::level::err, "error", Qt::red, false},
                                           ColourCase{spdlog::level::critical, "critical", Qt::white, true}));

TEST_F(LogViewTest, Latin1SinkShowsUtf8BytesAsTwoCharacters)
{
    // The bytes C3 A9 are one é in UTF-8, but two characters when each byte is taken as Latin-1.
    offThread([this] { logger->info("caf\xc3\xa9"); });
    runPosted();
    EXPECT_TRUE(view->toPlainText().endsWith(QString::fromLatin1("caf\xc3\xa9\n")));
}

TEST_F(LogViewTest, Utf8SinkKeepsCharactersAndColourPositions)
{
    auto utf8Sink = std::make_shared<Sink>(handler.get(), true, true);
    spdlog::logger utf8Logger("v\xc3\xa9w", utf8Sink); // a non-ASCII logger name before the coloured range
    offThread([&] { utf8Logger.info("caf\xc3\xa9"); });
    runPosted();
    const QString text = view->document()->firstBlock().text();
    EXPECT_TRUE(text.endsWith(QString::fromUtf8("caf\xc3\xa9")));
    QTextCursor cursor(view->document());
    // The é in the logger name is two bytes but one character. A coloured range left in bytes
    // would start one character late and miss the i that this position reads.
    cursor.setPosition(int(text.indexOf("[info]")) + 2);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::darkGreen));
}

TEST_F(LogViewTest, SinkBelowItsLevelShowsNothing)
{
    // The logger itself still passes debug messages, so it is the sink's own level that keeps this
    // one out of the queue.
    sink->set_level(spdlog::level::info);
    offThread([this] { logger->debug("hidden"); });
    runPosted();
    EXPECT_EQ(handler->queueSize(), 0);
    EXPECT_TRUE(view->toPlainText().isEmpty());
}

TEST_F(LogViewTest, NullHandlerIsRefused)
{
    try {
        Sink broken(nullptr, false, false);
        FAIL() << "no exception";
    } catch (const spdlog::spdlog_ex& error) {
        EXPECT_STREQ(error.what(), "QueuedQtSink: mLogHandler is null");
    }
}

TEST_F(LogViewTest, LoggingWhileTheViewUpdatesDoesNotWaitForIt)
{
    // An asynchronous logger with a tiny queue: a burst logged on the GUI thread from inside a view
    // update blocks until the worker makes room, and the worker must be able to hand its items over.
    auto pool = std::make_shared<spdlog::details::thread_pool>(2, 1);
    // The logger holds the pool weakly, so the pool variable is the sole owner and resetting it
    // below really ends the worker.
    auto async = std::make_shared<spdlog::async_logger>("async", sink, pool, spdlog::async_overflow_policy::block);
    bool loggedInside = false;
    QObject::connect(view->document(), &QTextDocument::contentsChanged, [&] {
        // The flag is set before the burst so that later view changes do not log again; the test
        // of async covers the drain after its reset, should the burst not have happened.
        if (!loggedInside && async) {
            loggedInside = true;
            // Twenty messages do not fit a queue of two: this thread stops inside the view update
            // until the worker takes more. A handler that kept its queue locked while writing to
            // the view would leave both waiting for ever.
            for (int i = 0; i < 20; ++i) {
                async->warn("from inside {}", i);
            }
        }
    });
    async->info("first");
    QElapsedTimer guard;
    guard.start();
    // The worker posts the first line's drain after queueing it: run posted events until the view
    // update that logs the burst has happened.
    while (!loggedInside && guard.elapsed() < 10000) {
        runPosted();
        std::this_thread::yield();
    }
    pool.reset();
    async.reset(); // the worker has written everything once the pool is gone
    drain();
    EXPECT_TRUE(loggedInside);
    EXPECT_EQ(lines(), 21);
    EXPECT_TRUE(view->toPlainText().contains("from inside 19"));
}

TEST(LogWidgetTest, SetsUpAReadOnlyViewAndItsActions)
{
    ensureApplication();
    auto* view = new QTextEdit();
    LogWidget widget(view);
    EXPECT_EQ(view->objectName(), "ApplicationLog");
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(view->tabChangesFocus());
    EXPECT_FALSE(view->document()->isUndoRedoEnabled());
    EXPECT_EQ(view->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    EXPECT_EQ(view->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(view->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(widget.minimumHeight(), 120);
    EXPECT_EQ(widget.sizeHint(), widget.layout()->minimumSize());
    EXPECT_TRUE(view->actions().isEmpty());

    widget.addContextActions();
    const QList<QAction*> actions = view->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->objectName(), "ClearLogAction");
    EXPECT_EQ(actions[0]->text(), "Clear");
    EXPECT_EQ(actions[0]->toolTip(), "Clear the log view");
    EXPECT_EQ(actions[1]->objectName(), "CopyLogAction");
    EXPECT_EQ(actions[1]->shortcut(), QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(actions[2]->objectName(), "SelectAllLogAction");
    EXPECT_EQ(actions[2]->toolTip(), "Select all");

    view->setPlainText("some text");
    // Triggering the action taken from the view's own list shows that it is connected, not just
    // present.
    actions[0]->trigger();
    EXPECT_TRUE(view->toPlainText().isEmpty());
}

} // namespace
