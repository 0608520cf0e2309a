/*
 * Puts the toolbar, a fake viewer, the clip info strip and the playback controls into a real
 * viewer area inside a main window, feeds them one clip through their presenters and saves a
 * picture. The order is fixed: widgets into the area, clip and colour state into the presenters,
 * then show and process events so the layout has real sizes, and only then the geometry whose fit
 * depends on them. The checks then cover stacking, fitted zoom, toolbar contents and the strip's
 * labels.
 */
#include "FakeMainViewerView.h"
#include "QtPrinters.h"
#include "StyleSupport.h"
#include "TestClip.h"
#include "TestHome.h"

#include "Core/Clip/ClipGeometries.h"
#include "Core/Look/ILookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Playback/PlaybackControlView.h"
#include "Presentation/Viewer/ClipInfoWidget.h"
#include "Presentation/Viewer/GpuDeviceView.h"
#include "Presentation/Viewer/LookSourceDropdown.h"
#include "Presentation/Viewer/MainViewerModel.h"
#include "Presentation/Viewer/MainViewerPresenter.h"
#include "Presentation/Viewer/ViewerModeDropdown.h"
#include "Presentation/Viewer/ViewerToolbarPresenter.h"
#include "Presentation/Viewer/ViewerToolbarWidget.h"
#include "Presentation/ViewerFocus/ViewerAreaWidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A source with fixed answers that is always available; it has no look descriptor to give.
class NamedSource : public DalvQt::Look::ILookSource {
public:
    NamedSource(QString id, QString name, int order)
        : mId(std::move(id))
        , mName(std::move(name))
        , mOrder(order)
    {
    }
    QString id() const override { return mId; }
    QString displayName() const override { return mName; }
    int order() const override { return mOrder; }
    bool isAvailable() const override { return true; }
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor() const override { return {}; }

private:
    QString mId;
    QString mName;
    int mOrder;
};

ClipDescription clipDescription()
{
    ClipDescription d;
    d.name = QStringLiteral("A001C002_250101_R1AB.mxf");
    d.path = QStringLiteral("/clips/") + d.name;
    d.storedSize = {4608, 3164};
    d.displaySize = {4608, 3164};
    d.frameCount = 240;
    d.frameRate = 24.0;
    return d;
}

// The right tool bar's visible entries, by class, object name or text.
QStringList visibleEntries(const QToolBar& toolBar)
{
    QStringList names;
    for (QAction* action : toolBar.actions()) {
        QWidget* widget = toolBar.widgetForAction(action);
        // Actions without a widget, and widgets that are hidden, are left out, so the list is what
        // a user can see.
        if (widget == nullptr || !widget->isVisible()) {
            continue;
        }
        // The order of these tests matters: the separator is asked of the action because its
        // widget has none of the types below, and a compound widget reaches the last branch and is
        // known by its object name, as GpuDeviceView is.
        if (action->isSeparator()) {
            names << QStringLiteral("separator");
        } else if (auto* button = qobject_cast<QToolButton*>(widget)) {
            // Buttons here must have a default action, since that is where the name is read.
            names << button->defaultAction()->objectName();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            names << (label->pixmap().isNull() ? QStringLiteral("label") : QStringLiteral("icon"));
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            names << combo->currentText();
        } else {
            names << widget->objectName();
        }
    }
    return names;
}

TEST(ViewerAreaScreenshotTest, AreaInTheMainWindowAsShown)
{
    ensureStyledApplication();
    QMainWindow window;
    auto* area = new DalvQt::ViewerFocus::ViewerAreaWidget(&window);
    window.setCentralWidget(area);

    MainViewerModel model;
    auto* toolbar = new ViewerToolbarWidget(area);
    toolbar->setObjectName(QStringLiteral("ViewerToolbar"));
    ViewerToolbarPresenter toolbarPresenter(toolbar, &model);
    toolbar->gpuDeviceView()->addDevices({GpuDevice(GpuEnums::Platform::CPU, QStringLiteral("CPU"), 0, nullptr)});
    auto* modes = new DalvQt::Presentation::ViewerModeDropdown(toolbar);
    toolbar->addViewerModeDropdown(modes);
    DalvQt::Look::LookSourceCoordinator coordinator(nullptr);
    NamedSource clipLook(QStringLiteral("clip"), QStringLiteral("Clip Look"), 0);
    NamedSource panel(QStringLiteral("panel"), QStringLiteral("Color Panel"), 1);
    coordinator.addSource(&clipLook);
    coordinator.addSource(&panel);
    coordinator.setActiveSource(QStringLiteral("clip"));
    // The toolbar owns the dropdown, so it outlives the local coordinator at the end of the test.
    toolbar->addLookSourceDropdown(new DalvQt::Presentation::LookSourceDropdown(&coordinator, toolbar));

    // Declared after the window so that it is destroyed before it. The area becomes the parent of
    // hostWidget, and a window destroyed first would delete this member as a child.
    FakeMainViewerView view;
    view.hostWidget.setAutoFillBackground(true);
    view.hostWidget.setPalette(QPalette(QColor(20, 20, 20)));
    view.hostWidget.setMinimumHeight(360);
    auto* info = new ClipInfoWidget(area, {});
    info->setObjectName(QStringLiteral("ClipInfoOverlay"));
    MainViewerPresenter viewerPresenter(&view, &model, info);

    PlaybackControlModel playback;
    auto* transport = new PlaybackControlView(area);
    PlaybackControlPresenter transportPresenter(transport, &playback, nullptr);

    area->setToolbar(toolbar);
    area->setViewer(&view.hostWidget);
    area->setClipInfo(info);
    area->setPlayerControls(transport);

    const TestClip clip(clipDescription(), true);
    toolbarPresenter.setClipInfo(&clip);
    toolbarPresenter.setViewerColorSpace({DalvQt::Types::Video_REC709, false});
    toolbarPresenter.setLookType(DalvQt::Types::Qvk4, DalvQt::Types::CS_Undefined, DalvQt::Types::CS_Undefined);
    toolbarPresenter.setLookApplied(true);
    transportPresenter.setActiveClipInfo(&clip);
    viewerPresenter.setClipInfo(&clip);

    // Narrower on purpose than the area's minimum width of 776, which is checked below.
    window.resize(600, 640);
    window.show();
    // Lays out the window, so that the fit started by setClipGeometries finds the viewer's real
    // size.
    QApplication::processEvents();
    ClipGeometries geometries;
    // The crop is centred in the 4608 wide input: (4608 - 4096) / 2 = 256.
    geometries.cropSize = {4096, 3164};
    geometries.cropOffset = {256, 0};
    geometries.outputSize = {3840, 2160};
    viewerPresenter.setClipGeometries(geometries);
    info->setTexts(viewerPresenter.clipInfoTexts());
    QApplication::processEvents();

    const QImage image = grabWidget(*area);
    // The picture is for a person to look at; its pixels aren't compared. It goes to TEST_TMPDIR
    // when that is set, else to the system's temporary folder.
    image.save(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/viewer-area.png"));

    EXPECT_GE(area->width(), 776) << "the area keeps its minimum width in a narrow window";
    EXPECT_GE(image.width(), 776);

    // Stacked top to bottom, only the viewer stretching.
    EXPECT_EQ(toolbar->geometry().top(), 0);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 here and the - 1 for the
    // transport below.
    EXPECT_EQ(view.hostWidget.geometry().top(), toolbar->geometry().bottom() + 1 + area->layout()->spacing());
    EXPECT_LT(view.hostWidget.geometry().bottom(), info->geometry().top());
    EXPECT_LT(info->geometry().bottom(), transport->geometry().top());
    EXPECT_EQ(transport->geometry().bottom(), area->height() - 1);
    EXPECT_EQ(info->height(), 20);
    EXPECT_GT(view.hostWidget.height(), toolbar->height() + info->height() + transport->height());

    // The fitted zoom in the label, the viewer transform with it.
    ASSERT_GT(model.zoomLevel(), 0);
    ASSERT_FALSE(view.transforms.empty());
    EXPECT_EQ(view.transforms.back().zoom, model.zoomLevel());
    // The same fit worked out apart from the presenter. At 776 wide and at least 437 high the
    // width decides: 776 / 3840 is 20.2 %, so 20. A difference of one percent is allowed.
    const int expected
        = static_cast<int>(100.0 * std::min(view.hostWidget.width() / 3840.0, view.hostWidget.height() / 2160.0) + 0.5);
    EXPECT_NEAR(model.zoomLevel(), expected, 1);
    EXPECT_EQ(toolbar->findChild<QLabel*>(QStringLiteral("ZoomLevelLabel"))->text(),
        QString::number(model.zoomLevel()) + QStringLiteral(" %"));

    QList<QToolBar*> bars = toolbar->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(visibleEntries(*bars[0]),
        (QStringList{
            "ZoomInButton", "ZoomOutButton", "FitScreenButton", "FullSizeButton", "separator", "SnapshotButton"}));
    // Default and Clip Look are the current texts of the two dropdowns added above, while
    // GpuDeviceView is an object name.
    EXPECT_EQ(visibleEntries(*bars[1]),
        (QStringList{
            "icon", "GpuDeviceView", "icon", "Default", "icon", "Rec.709-D65", "Clip Look", "ApplyLookButton"}));
    EXPECT_EQ(toolbar->gpuDeviceView()->comboBox()->currentText(), QStringLiteral("CPU"));
    EXPECT_TRUE(toolbar->isEnabled());
    // The action is a child of the presenter, not looked up in the toolbar; setLookApplied(true)
    // has checked it.
    EXPECT_TRUE(toolbarPresenter.findChild<QAction*>(QStringLiteral("ApplyLookButton"))->isChecked());
    EXPECT_TRUE(bars[0]->geometry().right() < bars[1]->geometry().left());

    QList<QLabel*> labels = info->findChildren<QLabel*>();
    labels.removeIf([](const QLabel* label) { return !label->isVisible(); }); // replaced ones await deletion
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), clip.clipName());
    EXPECT_EQ(labels[1]->text(),
        QStringLiteral("Input 4608 \u00D7 3164 \u2192 Crop Area [256, 0, 4096, 3164] \u2192 3840 \u00D7 2160"));
    EXPECT_LT(labels[0]->geometry().right(), labels[1]->geometry().left());
}

} // namespace
