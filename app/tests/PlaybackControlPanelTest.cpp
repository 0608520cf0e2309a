#include "PlaybackTestSupport.h"
#include "StyleSupport.h"

#include "Presentation/Playback/CurrentFrameRateWidget.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Playback/PlaybackControlView.h"
#include "Presentation/Playback/PlaybackController.h"
#include "Presentation/Playback/Timecode.h"
#include "Presentation/Playback/Timeline.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using PlayerEnums::PlayerState;

class PlaybackControlPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        window.resize(900, 120);
        auto* layout = new QVBoxLayout(&window);
        view = new PlaybackControlView(&window);
        layout->addWidget(view);
        presenter = std::make_unique<PlaybackControlPresenter>(view, &model, nullptr);
    }

    QAction* action(const char* name) const { return presenter->findChild<QAction*>(QLatin1String(name)); }

    // Sends a Space press to the widget through the application; true when it was consumed.
    static bool pressSpace(QWidget* target)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        return QApplication::sendEvent(target, &press) && press.isAccepted();
    }

    // The application exists before the window.
    const bool mApplicationReady = (ensureStyledApplication(), true);
    QWidget window;
    PlaybackControlModel model;
    PlaybackControlView* view = nullptr;
    std::unique_ptr<PlaybackControlPresenter> presenter;
    FakeClipInfo clip{240, 24.0, 0, false};
};

struct TransportCase {
    const char* name;
    QString text;
    QString toolTip;
    QKeySequence shortcut;
    PlayerState state;
};

TEST_F(PlaybackControlPanelTest, TransportActionsInOrderSetTheirStates)
{
    const std::vector<TransportCase> cases = {
        {"PrevClipAction", "Start Frame", "Start Frame [arrow key down]", QKeySequence(Qt::Key_Down),
            PlayerEnums::CLIPBACK},
        {"PrevFrameAction", "Previous Frame", "Previous Frame [left arrow key]", QKeySequence(Qt::Key_Left),
            PlayerEnums::STEPBACK},
        {"PlayReverseAction", "Play Reverse", "Start reverse Playback", QKeySequence(), PlayerEnums::PLAYREVERSE},
        {"StopAction", "Stop", "Stop Playback [space]", QKeySequence(), PlayerEnums::STOP},
        {"PlayAction", "Start", "Start Playback [space]", QKeySequence(), PlayerEnums::PLAY},
        {"NextFrameAction", "Next Frame", "Next Frame [right arrow key]", QKeySequence(Qt::Key_Right),
            PlayerEnums::STEPFORWARD},
        {"NextClipAction", "Last Frame", "Last Frame [arrow key up]", QKeySequence(Qt::Key_Up), PlayerEnums::CLIPNEXT},
    };
    const QList<QAction*> actions = view->transportToolBar()->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TransportCase& c = cases[i];
        QAction* a = actions[static_cast<qsizetype>(i)];
        EXPECT_EQ(a->objectName(), QLatin1String(c.name));
        EXPECT_EQ(a->text(), c.text) << c.name;
        EXPECT_EQ(a->toolTip(), c.toolTip) << c.name;
        EXPECT_EQ(a->shortcut(), c.shortcut) << c.name;
        EXPECT_TRUE(a->isCheckable()) << c.name;
        EXPECT_FALSE(a->icon().isNull()) << c.name;
        ASSERT_NE(a->actionGroup(), nullptr);
        EXPECT_TRUE(a->actionGroup()->isExclusive());
        // Start from a state no action sets, so every trigger is a change.
        model.setPlayerState(PlayerEnums::LOOP);
        a->trigger();
        EXPECT_EQ(model.playerState(), c.state) << c.name;
    }
}

TEST_F(PlaybackControlPanelTest, RepeatActionsSetTheModeTheIconAndTheActiveAction)
{
    const QList<QAction*> actions = view->repeatMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(view->repeatMenu()->activeAction(), action("NoRepeatAction"));
    EXPECT_TRUE(view->repeatButton()->isFlat());
    EXPECT_TRUE(view->repeatButton()->text().isEmpty());
    struct Row {
        const char* name;
        const char* text;
        const char* toolTip;
        PlayerEnums::RepeatMode mode;
    };
    const Row rows[] = {{"NoRepeatAction", "Once", "Play once", PlayerEnums::RepeatMode::ONCE},
        {"RepeatAction", "Loop", "Repeat clip in a loop", PlayerEnums::RepeatMode::REPEAT},
        {"PingPongAction", "Ping Pong", "Play Clip back and forth", PlayerEnums::RepeatMode::PINGPONG}};
    for (int i : {0, 1, 2, 1, 0}) {
        QAction* a = actions[i];
        EXPECT_EQ(a->objectName(), QLatin1String(rows[i].name));
        EXPECT_EQ(a->text(), QLatin1String(rows[i].text));
        EXPECT_EQ(a->toolTip(), QLatin1String(rows[i].toolTip));
        EXPECT_FALSE(a->isCheckable());
        a->trigger();
        EXPECT_EQ(model.repeatMode(), rows[i].mode);
        EXPECT_EQ(view->repeatMenu()->activeAction(), a);
        EXPECT_EQ(view->repeatButton()->icon().cacheKey(), a->icon().cacheKey());
        // An icon-only button: accessibility tools read its name and the mode it shows.
        EXPECT_EQ(view->repeatButton()->accessibleName(), QStringLiteral("Repeat mode"));
        EXPECT_EQ(view->repeatButton()->accessibleDescription(), QLatin1String(rows[i].text));
    }
}

// The modes are reached by accessibility tools: pressing the button returns at once with the menu shown, and
// each mode is an item of the menu that can be pressed.
TEST_F(PlaybackControlPanelTest, TheRepeatModesAreReachedByAccessibility)
{
    presenter->setActiveClipInfo(&clip);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMenu* menu = view->repeatMenu();
    // Had the press opened a blocking menu, this closes it, and the press returns with no menu open.
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, menu, &QMenu::close);
    closer.start(3000);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view->repeatButton());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Repeat mode"));
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(closer.isActive());
    ASSERT_TRUE(menu->isVisible());

    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(items, nullptr);
    QStringList names;
    QAccessibleInterface* loop = nullptr;
    for (int i = 0; i < items->childCount(); ++i) {
        names << items->child(i)->text(QAccessible::Name);
        if (names.last() == QStringLiteral("Loop"))
            loop = items->child(i);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Once"), QStringLiteral("Loop"), QStringLiteral("Ping Pong")}));
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->actionInterface(), nullptr);
    loop->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.repeatMode() == PlayerEnums::RepeatMode::REPEAT; }));
    menu->close();
}

TEST_F(PlaybackControlPanelTest, FrameRateComboOffersTheLabelledRates)
{
    QComboBox* combo = view->findChild<QComboBox*>(QStringLiteral("FrameRateCombo"));
    ASSERT_NE(combo, nullptr);
    const QStringList labels{
        "1", "2", "5", "10", "23.976", "24", "25", "29.97", "30", "48", "50", "59.94", "60", "Auto", "Maximum"};
    ASSERT_EQ(combo->count(), labels.size());
    for (int i = 0; i < combo->count(); ++i) {
        EXPECT_EQ(combo->itemText(i), labels[i]);
    }
    std::vector<PlayerEnums::FrameRate> picked;
    QObject::connect(presenter.get(), &PlaybackControlPresenter::selectedFrameRateChanged,
        [&picked](PlayerEnums::FrameRate rate) { picked.push_back(rate); });
    presenter->onActiveFrameRateChanged(PlayerEnums::FPS_AUTO);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Auto"));
    EXPECT_TRUE(picked.empty()) << "showing the active rate is no choice";
    combo->setCurrentIndex(combo->findText(QStringLiteral("Maximum")));
    combo->setCurrentIndex(combo->findText(QStringLiteral("Auto")));
    combo->setCurrentIndex(combo->findText(QStringLiteral("29.97")));
    EXPECT_EQ(picked,
        (std::vector<PlayerEnums::FrameRate>{PlayerEnums::FPS_MAX, PlayerEnums::FPS_AUTO, PlayerEnums::FPS_29_97}));
    presenter->onActiveFrameRateChanged(PlayerEnums::FPS_120);
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(PlaybackControlPanelTest, FollowsTheActiveClip)
{
    EXPECT_FALSE(view->isEnabled());
    model.setPlayerState(PlayerEnums::PLAY);
    presenter->setActiveClipInfo(&clip);
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(model.playerState(), PlayerEnums::STOP);
    EXPECT_TRUE(action("StopAction")->isChecked());
    EXPECT_EQ(presenter->timeline()->upperBound(), 239);

    action("PlayAction")->trigger();
    EXPECT_TRUE(action("PlayAction")->isChecked());
    presenter->setActiveClipInfo(nullptr);
    EXPECT_FALSE(view->isEnabled());
    EXPECT_FALSE(action("PlayAction")->isChecked());
    EXPECT_FALSE(action("StopAction")->isChecked());
    EXPECT_EQ(presenter->timeline()->lowerBound(), 0);
    EXPECT_EQ(presenter->timeline()->upperBound(), 0);
}

TEST_F(PlaybackControlPanelTest, StatesFromTheModelCheckTheirActions)
{
    presenter->setActiveClipInfo(&clip);
    action("NextFrameAction")->trigger();
    model.setPlayerState(PlayerEnums::STEPFORWARD);
    EXPECT_TRUE(action("NextFrameAction")->isChecked()) << "a step stays checked until the stop";
    model.setPlayerState(PlayerEnums::PLAYREVERSE);
    EXPECT_TRUE(action("PlayReverseAction")->isChecked());
    model.setPlayerState(PlayerEnums::PLAY);
    EXPECT_TRUE(action("PlayAction")->isChecked());
    model.setPlayerState(PlayerEnums::STOP);
    EXPECT_TRUE(action("StopAction")->isChecked());
}

TEST_F(PlaybackControlPanelTest, TimecodeTakesTheClipsStartAndDropFrame)
{
    // One drop-frame hour is 107892 frames.
    FakeClipInfo dropClip(1000, 29.97, 107892, true);
    presenter->setActiveClipInfo(&dropClip);
    model.setDisplayedFrame(10);
    EXPECT_EQ(presenter->timecode()->text(), QStringLiteral("01:00:00;10"));
    EXPECT_EQ(presenter->timeline()->position(), 10);
}

TEST_F(PlaybackControlPanelTest, DraggingTheTimelineStopsAndSelectsTheFrame)
{
    presenter->setActiveClipInfo(&clip);
    window.show();
    QApplication::processEvents();
    model.setPlayerState(PlayerEnums::PLAY);
    std::vector<std::uint64_t> selected;
    QObject::connect(presenter.get(), &PlaybackControlPresenter::selectedFrameChanged,
        [&selected](std::uint64_t frame) { selected.push_back(frame); });
    Timeline* timeline = presenter->timeline();
    ASSERT_EQ(timeline->objectName(), QStringLiteral("PlaybackControlTimeline"));
    const int x = timeline->width() - 10;
    QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(x, 20));
    EXPECT_EQ(model.playerState(), PlayerEnums::STOP);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], 239u);
    EXPECT_EQ(presenter->timecode()->text(), QStringLiteral("00:00:09:23"));
}

// The labels keep nothing of a clip that is gone: the next clip's values show at once.
TEST_F(PlaybackControlPanelTest, TheTimecodeAndRateOfAClipThatIsGoneAreCleared)
{
    FakeClipInfo dropClip(1000, 29.97, 107892, true);
    presenter->setActiveClipInfo(&dropClip);
    model.setDisplayedFrame(10);
    model.setPlayerState(PlayerEnums::PLAY);
    presenter->onActualFrameRateChanged(29.5, 29.97);
    ASSERT_EQ(presenter->timecode()->text(), QStringLiteral("01:00:00;10"));
    ASSERT_EQ(presenter->currentFrameRateWidget()->text(), QStringLiteral("29.50"));

    presenter->setActiveClipInfo(nullptr);
    EXPECT_EQ(presenter->timecode()->text(), QStringLiteral("00:00:00:00"));
    EXPECT_EQ(presenter->currentFrameRateWidget()->text(), QStringLiteral("0"));
    EXPECT_FALSE(presenter->currentFrameRateWidget()->frameRateMatched());
    // A frame and a rate of the clip that is gone, reported from the render thread after it went.
    model.setDisplayedFrame(11);
    presenter->onActualFrameRateChanged(29.5, 29.97);
    EXPECT_EQ(presenter->timecode()->text(), QStringLiteral("00:00:00:00"));
    EXPECT_EQ(presenter->currentFrameRateWidget()->text(), QStringLiteral("0"));

    presenter->setActiveClipInfo(&clip);
    model.setPlayerState(PlayerEnums::PLAY);
    presenter->onActualFrameRateChanged(12.0, 24.0);
    EXPECT_EQ(presenter->currentFrameRateWidget()->text(), QStringLiteral("12.00"));
}

TEST_F(PlaybackControlPanelTest, MeasuredRateCountsAsReachedWithinHalfAFrame)
{
    struct Row {
        double actual;
        double active;
        bool matched;
    };
    for (const Row& row : {Row{23.5, 24.0, true}, Row{23.4, 24.0, false}, Row{60.0, 24.0, true}}) {
        PlaybackControlView rowView(nullptr);
        PlaybackControlPresenter rowPresenter(&rowView, &model, nullptr);
        rowPresenter.setActiveClipInfo(&clip);
        model.setPlayerState(PlayerEnums::PLAY);
        rowPresenter.onActualFrameRateChanged(row.actual, row.active);
        EXPECT_EQ(rowPresenter.currentFrameRateWidget()->frameRateMatched(), row.matched) << row.actual;
    }
}

TEST_F(PlaybackControlPanelTest, SpaceTogglesPlaybackWithAClip)
{
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(pressSpace(view)) << "swallowed without a clip";
    EXPECT_EQ(model.playerState(), PlayerEnums::STOP);

    presenter->setActiveClipInfo(&clip);
    EXPECT_TRUE(pressSpace(view));
    EXPECT_EQ(model.playerState(), PlayerEnums::PLAY);
    EXPECT_TRUE(pressSpace(view));
    EXPECT_EQ(model.playerState(), PlayerEnums::STOP);
    model.setPlayerState(PlayerEnums::PLAYREVERSE);
    EXPECT_TRUE(pressSpace(view));
    EXPECT_EQ(model.playerState(), PlayerEnums::PLAY);
}

TEST_F(PlaybackControlPanelTest, SpaceIsTypedInTextFields)
{
    presenter->setActiveClipInfo(&clip);
    auto* edit = new QLineEdit(&window);
    auto* spin = new QSpinBox(&window);
    auto* editableCombo = new QComboBox(&window);
    editableCombo->setEditable(true);
    window.layout()->addWidget(edit);
    window.layout()->addWidget(spin);
    window.layout()->addWidget(editableCombo);
    window.show();
    QApplication::setActiveWindow(&window);
    for (QWidget* field :
        {static_cast<QWidget*>(edit), static_cast<QWidget*>(spin), static_cast<QWidget*>(editableCombo)}) {
        field->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), field) << field->metaObject()->className();
        QTest::keyClick(field, Qt::Key_Space);
        EXPECT_EQ(model.playerState(), PlayerEnums::STOP) << field->metaObject()->className();
    }
    EXPECT_EQ(edit->text(), QStringLiteral(" "));
}

TEST_F(PlaybackControlPanelTest, SpaceUnderAModalDialogIsLeftToTheDialog)
{
    presenter->setActiveClipInfo(&clip);
    window.show();
    QDialog dialog(&window);
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
    dialog.show();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    pressSpace(button); // the button's own press
    EXPECT_EQ(model.playerState(), PlayerEnums::STOP);
    EXPECT_FALSE(pressSpace(view));
    EXPECT_EQ(model.playerState(), PlayerEnums::STOP);
    dialog.hide();
    QApplication::processEvents();
    EXPECT_TRUE(pressSpace(view));
    EXPECT_EQ(model.playerState(), PlayerEnums::PLAY);
}

TEST_F(PlaybackControlPanelTest, LosingTheModelDisablesTheView)
{
    auto* ownModel = new PlaybackControlModel;
    PlaybackControlPresenter own(view, ownModel, nullptr);
    own.setActiveClipInfo(&clip);
    EXPECT_TRUE(view->isEnabled());
    delete ownModel;
    EXPECT_FALSE(view->isEnabled());
    // No model: the actions do nothing and nothing crashes.
    own.findChild<QAction*>(QStringLiteral("PlayAction"))->trigger();
    own.onSliderPosChangedFromGui(3);
}

// A presenter made without a model builds nothing, and calls on it neither crash nor touch the view.
TEST_F(PlaybackControlPanelTest, APresenterWithoutAModelLeavesTheViewAlone)
{
    QWidget otherWindow;
    auto* otherView = new PlaybackControlView(&otherWindow);
    otherView->setEnabled(true);
    PlaybackControlPresenter none(otherView, nullptr, nullptr);
    none.setActiveClipInfo(&clip);
    none.onPlayerStateChanged(PlayerEnums::PLAY);
    none.onSliderPosChangedFromExternal(5);
    none.onActualFrameRateChanged(23.0, 24.0);
    none.setActiveClipInfo(nullptr);
    EXPECT_TRUE(otherView->isEnabled());
    EXPECT_EQ(none.findChild<QAction*>(), nullptr);
    EXPECT_EQ(none.currentFrameRateWidget(), nullptr);
}

TEST_F(PlaybackControlPanelTest, StripWithAClipAsShown)
{
    presenter->setActiveClipInfo(&clip);
    presenter->onActiveFrameRateChanged(PlayerEnums::FPS_AUTO);
    window.show();
    QApplication::processEvents();
    const QImage image = grabWidget(window);
    const QString dir = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath());
    image.save(dir + QStringLiteral("/playback-strip.png"));

    int buttons = 0;
    for (QAction* a : view->transportToolBar()->actions()) {
        auto* button = qobject_cast<QToolButton*>(view->transportToolBar()->widgetForAction(a));
        buttons += button != nullptr && button->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(buttons, 7);
    EXPECT_EQ(view->frameRateCombo()->currentText(), QStringLiteral("Auto"));
    Timecode* timecode = view->findChild<Timecode*>(QStringLiteral("TimecodeObject"));
    ASSERT_NE(timecode, nullptr);
    EXPECT_EQ(timecode->text(), QStringLiteral("00:00:00:00"));
    EXPECT_TRUE(timecode->isVisible());

    Timeline* timeline = presenter->timeline();
    const QPoint bar = timeline->mapTo(&window, QPoint(timeline->width() / 2, timeline->height() - 5));
    EXPECT_EQ(image.pixelColor(bar), QColor(0, 127, 204)) << pixelName(image, bar.x(), bar.y()).toStdString();
    const QPoint tip = timeline->mapTo(&window, QPoint(10, 12));
    EXPECT_TRUE(near(image.pixelColor(tip), Qt::white)) << pixelName(image, tip.x(), tip.y()).toStdString();

    // Transport centred: the corner and the left spacer are equally wide.
    const QRect bar0 = view->transportToolBar()->geometry();
    EXPECT_NEAR(bar0.center().x() + view->repeatButton()->width() / 2, view->width() / 2, 8);
}

TEST_F(PlaybackControlPanelTest, StripWithoutAClipIsDisabledAndCollapsed)
{
    presenter->setActiveClipInfo(&clip);
    presenter->setActiveClipInfo(nullptr);
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(view->isEnabled());
    EXPECT_EQ(presenter->timeline()->upperBound(), 0);
    EXPECT_EQ(presenter->timeline()->positionToX(presenter->timeline()->position()), 10);
}

// Lists and text fields keep the arrow keys; anywhere else they step and jump.
TEST_F(PlaybackControlPanelTest, ArrowKeysStayInListsAndTextFieldsAndStepElsewhere)
{
    presenter->setActiveClipInfo(&clip);
    QStandardItemModel items;
    for (const char* name : {"A", "B", "C"}) {
        items.appendRow(new QStandardItem(QLatin1String(name)));
    }
    items.item(0)->appendRow(new QStandardItem(QStringLiteral("A1")));
    auto* tree = new QTreeView(&window);
    tree->setModel(&items);
    auto* edit = new QLineEdit(QStringLiteral("abc"), &window);
    auto* plain = new QWidget(&window);
    plain->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* widget : {static_cast<QWidget*>(tree), static_cast<QWidget*>(edit), plain}) {
        window.layout()->addWidget(widget);
    }
    window.show();
    QApplication::setActiveWindow(&window);
    std::map<std::string, int> triggered;
    for (QAction* transport : view->transportToolBar()->actions()) {
        QObject::connect(transport, &QAction::triggered, transport,
            [&triggered, transport] { ++triggered[transport->objectName().toStdString()]; });
    }
    tree->setCurrentIndex(items.index(0, 0));

    struct Row {
        const char* name;
        QWidget* target;
        Qt::Key key;
        const char* action; // the transport action the key triggers, none when the widget keeps it
        std::function<bool()> done;
    };
    const auto treeRow = [&] { return tree->currentIndex().parent().isValid() ? -1 : tree->currentIndex().row(); };
    const std::vector<Row> rows = {
        {"tree down", tree, Qt::Key_Down, nullptr, [&] { return treeRow() == 1; }},
        {"tree up", tree, Qt::Key_Up, nullptr, [&] { return treeRow() == 0; }},
        {"tree right", tree, Qt::Key_Right, nullptr, [&] { return tree->isExpanded(items.index(0, 0)); }},
        {"tree left", tree, Qt::Key_Left, nullptr, [&] { return !tree->isExpanded(items.index(0, 0)); }},
        {"line edit left", edit, Qt::Key_Left, nullptr, [&] { return edit->cursorPosition() == 2; }},
        {"line edit right", edit, Qt::Key_Right, nullptr, [&] { return edit->cursorPosition() == 3; }},
        {"elsewhere right", plain, Qt::Key_Right, "NextFrameAction", [] { return true; }},
        {"elsewhere left", plain, Qt::Key_Left, "PrevFrameAction", [] { return true; }},
        {"elsewhere up", plain, Qt::Key_Up, "NextClipAction", [] { return true; }},
        {"elsewhere down", plain, Qt::Key_Down, "PrevClipAction", [] { return true; }},
    };
    for (const Row& row : rows) {
        row.target->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), row.target) << row.name;
        triggered.clear();
        QTest::keyClick(row.target, row.key);
        EXPECT_TRUE(row.done()) << row.name;
        const std::map<std::string, int> expected = row.action != nullptr
            ? std::map<std::string, int>{{row.action, 1}}
            : std::map<std::string, int>{};
        EXPECT_EQ(triggered, expected) << row.name;
    }
}

// The panel and the controller wired as the viewer manager wires them, on a clock that moves 100 µs at
// every reading. The test's thread stands in for the render chain: it shows the latest request frame by
// frame and lets queued re-requests run between frames.
class RateDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        clock.step = std::chrono::microseconds(100);
        view = std::make_unique<PlaybackControlView>(nullptr);
        presenter = std::make_unique<PlaybackControlPresenter>(view.get(), &model, nullptr);
        controller = std::make_unique<PlaybackController>(&model, clock.clock(), nullptr);
        QObject::connect(controller.get(), &PlaybackController::actualFrameRate, presenter.get(),
            &PlaybackControlPresenter::onActualFrameRateChanged);
        QObject::connect(controller.get(), &PlaybackController::renderFrames, controller.get(),
            [this](std::uint64_t start, std::uint64_t count, std::int64_t step) {
                next = static_cast<std::int64_t>(start);
                left = count;
                stepSize = step;
            });
    }

    void setClip(const FakeClipInfo* clip)
    {
        presenter->setActiveClipInfo(clip);
        controller->setActiveClipInfo(clip);
        controller->requestFrames();
        showPending();
    }

    // Shows frames for the given time of the clock; with nothing to show, the time just passes.
    void run(std::chrono::milliseconds duration)
    {
        const auto end = clock.now + duration;
        while (clock.now < end) {
            if (left == 0) {
                QCoreApplication::processEvents();
            }
            if (left == 0) {
                clock.now += std::chrono::milliseconds(1);
                continue;
            }
            showOne();
        }
    }

    // Shows what a stop or a step asked for.
    void showPending()
    {
        QCoreApplication::processEvents();
        while (left > 0) {
            showOne();
        }
    }

    void showOne()
    {
        const auto frame = static_cast<std::uint64_t>(next);
        next += stepSize;
        --left;
        controller->paceFrame();
        controller->onFrameDisplayed(frame);
    }

    double shownRate() const { return presenter->currentFrameRateWidget()->text().toDouble(); }

    SteppingClock clock;
    PlaybackControlModel model;
    std::unique_ptr<PlaybackControlView> view;
    std::unique_ptr<PlaybackControlPresenter> presenter;
    std::unique_ptr<PlaybackController> controller;
    std::int64_t next = 0;
    std::uint64_t left = 0;
    std::int64_t stepSize = 1;
};

struct RateCase {
    std::string name;
    PlayerEnums::RepeatMode repeat;
    PlayerEnums::FrameRate selected;
    PlayerState play;
    double expected;
};

void PrintTo(const RateCase& c, std::ostream* out)
{
    *out << c.name;
}

class RateDisplayTable : public RateDisplayTest, public ::testing::WithParamInterface<RateCase> {};

// Before the run: a run at 5 fps, a pause, steps a few seconds apart. One second into the new run the
// display is within 5 % of the rate, and two seconds later (past the clip's end, its wrap or its turn)
// still.
TEST_P(RateDisplayTable, OneSecondIntoARunShowsItsRate)
{
    const RateCase& c = GetParam();
    FakeClipInfo clip(48, 24.0);
    setClip(&clip);
    controller->onSelectedFrameRateChanged(PlayerEnums::FPS_5);
    model.setRepeatMode(PlayerEnums::RepeatMode::REPEAT);
    model.setPlayerState(PlayerEnums::PLAY);
    run(std::chrono::seconds(4));
    model.setPlayerState(PlayerEnums::STOP);
    showPending();
    ASSERT_NEAR(shownRate(), 5.0, 0.25) << "the earlier run";
    clock.now += std::chrono::seconds(20);
    for (int step = 0; step < 3; ++step) {
        model.setPlayerState(PlayerEnums::STEPFORWARD);
        showPending();
        clock.now += std::chrono::seconds(4);
    }

    controller->onSelectedFrameRateChanged(c.selected);
    model.setRepeatMode(c.repeat);
    model.setPlayerState(c.play);
    EXPECT_EQ(presenter->currentFrameRateWidget()->text(), QStringLiteral("0")) << "a new run starts afresh";
    run(std::chrono::seconds(1));
    EXPECT_NEAR(shownRate(), c.expected, 0.05 * c.expected) << "after one second";
    EXPECT_TRUE(presenter->currentFrameRateWidget()->frameRateMatched());
    run(std::chrono::seconds(2));
    EXPECT_NEAR(shownRate(), c.expected, 0.05 * c.expected) << "after three seconds";
}

INSTANTIATE_TEST_SUITE_P(Table, RateDisplayTable,
    ::testing::Values(RateCase{"OnceAtTheClipRate", PlayerEnums::RepeatMode::ONCE, PlayerEnums::FPS_AUTO,
                          PlayerEnums::PLAY, 24.0},
        RateCase{"LoopAtTheClipRate", PlayerEnums::RepeatMode::REPEAT, PlayerEnums::FPS_AUTO, PlayerEnums::PLAY, 24.0},
        RateCase{"PingPongAt25", PlayerEnums::RepeatMode::PINGPONG, PlayerEnums::FPS_25, PlayerEnums::PLAY, 25.0},
        RateCase{"LoopBackwardsAt10", PlayerEnums::RepeatMode::REPEAT, PlayerEnums::FPS_10, PlayerEnums::PLAYREVERSE,
            10.0}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// The render chain's rates arrive queued: the last ones of a clip that played may come after another clip
// was opened, which is stopped and shows no rate.
TEST_F(RateDisplayTest, ARateOfTheClipBeforeThatArrivesAfterTheChangeIsNotShown)
{
    FakeClipInfo first(48, 24.0);
    FakeClipInfo second(48, 25.0);
    setClip(&first);
    model.setRepeatMode(PlayerEnums::RepeatMode::REPEAT);
    model.setPlayerState(PlayerEnums::PLAY);
    run(std::chrono::seconds(3));
    ASSERT_NEAR(shownRate(), 24.0, 1.2);
    for (int late = 0; late < 20; ++late)
        QMetaObject::invokeMethod(
            controller.get(), [this] { emit controller->actualFrameRate(23.9, 24.0); }, Qt::QueuedConnection);

    setClip(&second);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.playerState(), PlayerEnums::STOP);
    EXPECT_EQ(presenter->currentFrameRateWidget()->text(), QStringLiteral("0"));
    EXPECT_FALSE(presenter->currentFrameRateWidget()->frameRateMatched());
}

TEST_F(RateDisplayTest, ANewClipForgetsTheRateOfThePreviousOne)
{
    FakeClipInfo first(48, 24.0);
    FakeClipInfo second(48, 25.0);
    setClip(&first);
    model.setRepeatMode(PlayerEnums::RepeatMode::REPEAT);
    model.setPlayerState(PlayerEnums::PLAY);
    run(std::chrono::seconds(3));
    model.setPlayerState(PlayerEnums::STOP);
    showPending();
    ASSERT_NEAR(shownRate(), 24.0, 1.2);

    setClip(&second);
    EXPECT_EQ(presenter->currentFrameRateWidget()->text(), QStringLiteral("0"));
    EXPECT_FALSE(presenter->currentFrameRateWidget()->frameRateMatched());
    model.setPlayerState(PlayerEnums::PLAY);
    run(std::chrono::seconds(1));
    EXPECT_NEAR(shownRate(), 25.0, 1.25);
}

} // namespace
