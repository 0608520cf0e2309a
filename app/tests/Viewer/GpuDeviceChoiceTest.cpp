/*
 * Drives the viewer's choice of GPU device through a model, a combo box and the presenter that
 * joins them. Device lists and selections go in at the model and are read back from the combo box,
 * while user picks go in at the combo box and are read back from the model. Signal spies count the
 * changes, so an echo between the two sides or a needless signal fails a case. Other cases take
 * away the model or the view while the presenter lives on, and the rest check device names and
 * equality, and the view by itself.
 */
#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/GpuDeviceModel.h"
#include "Presentation/Viewer/GpuDevicePresenter.h"
#include "Presentation/Viewer/GpuDeviceView.h"
#include "TestHome.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Neither the CPU nor Metal, so a list with this device alone leaves the model without a
// selection. With index 2 its entry reads "Card 2".
const GpuDevice kCuda(GpuEnums::Platform::CUDA, QStringLiteral("Card"), 2, nullptr);

QStringList entries(const GpuDeviceView& view)
{
    QStringList texts;
    for (int i = 0; i < view.comboBox()->count(); ++i) {
        texts << view.comboBox()->itemText(i);
    }
    return texts;
}

// Walks the same set the model was given, because QSet promises no particular order; a written-out
// list of names could fail without any change in the view.
QStringList displayNames(const QSet<GpuDevice>& devices)
{
    QStringList names;
    for (const GpuDevice& device : devices) {
        names << device.displayName();
    }
    return names;
}

// The viewer manager's wiring: model, combo box and presenter.
class GpuDeviceChoiceTest : public ::testing::Test {
protected:
    // The application comes first because a widget cannot be built without one, and the presenter
    // last because it takes plain pointers to the other two.
    GpuDeviceChoiceTest()
    {
        ensureApplication();
        model = std::make_unique<GpuDeviceModel>();
        view = std::make_unique<GpuDeviceView>();
        presenter = std::make_unique<GpuDevicePresenter>(view.get(), model.get());
    }

    // Qt emits activated only for a user's action, not for setCurrentIndex, so the signal is
    // emitted by hand. An unknown text gives index -1 and fails the assertion, which leaves this
    // helper but not the calling test.
    void pick(const QString& text)
    {
        const int index = view->comboBox()->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        view->comboBox()->setCurrentIndex(index);
        emit view->comboBox()->activated(index);
    }

    // Members are destroyed in reverse order, so the presenter goes before the view and the model
    // it points to.
    std::unique_ptr<GpuDeviceModel> model;
    std::unique_ptr<GpuDeviceView> view;
    std::unique_ptr<GpuDevicePresenter> presenter;
};

TEST_F(GpuDeviceChoiceTest, StartsWithNoDeviceAndCopiesNothingIntoTheView)
{
    EXPECT_EQ(model->selectedDevice(), GpuDevice::noDevice());
    EXPECT_EQ(model->availableDevices(), QSet<GpuDevice>{GpuDevice::noDevice()});
    EXPECT_EQ(model->property("selectedDevice").value<GpuDevice>(), GpuDevice::noDevice());
    // The model already offers the no-device value here, yet joining the three objects adds no
    // entry; the combo box fills when a list is set.
    EXPECT_EQ(view->comboBox()->count(), 0);
}

TEST_F(GpuDeviceChoiceTest, TheFirstListSelectsMetal)
{
    QSignalSpy selected(model.get(), &GpuDeviceModel::selectedDeviceChanged);
    QSignalSpy edited(view.get(), &GpuDeviceView::selectedGpuDeviceChanged);
    const QSet<GpuDevice> devices{GpuDevice::cpu(), GpuDevice::metal()};
    model->setAvailableDevices(devices);

    EXPECT_EQ(entries(*view), displayNames(devices)) << "entries in the set's order";
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<GpuDevice>(), GpuDevice::metal());
    EXPECT_EQ(view->comboBox()->currentText(), QStringLiteral("METAL"));
    EXPECT_EQ(edited.count(), 0) << "the view does not echo the model";
}

TEST_F(GpuDeviceChoiceTest, WithoutMetalTheCpuIsSelected)
{
    // The card is in the list as well, so the CPU has to win over it wherever the set's order puts
    // it.
    model->setAvailableDevices({GpuDevice::cpu(), kCuda});
    EXPECT_EQ(model->selectedDevice(), GpuDevice::cpu());
    EXPECT_EQ(view->comboBox()->currentText(), QStringLiteral("CPU"));
}

TEST_F(GpuDeviceChoiceTest, WithNeitherTheChoiceWaitsForALaterList)
{
    // A list without the CPU or Metal does not use up the automatic choice: the next list that has
    // the CPU still triggers it.
    model->setAvailableDevices({kCuda});
    EXPECT_EQ(model->selectedDevice(), GpuDevice::noDevice());
    model->setAvailableDevices({kCuda, GpuDevice::cpu()});
    EXPECT_EQ(model->selectedDevice(), GpuDevice::cpu());
}

TEST_F(GpuDeviceChoiceTest, AUserPickReachesTheModel)
{
    model->setAvailableDevices({GpuDevice::cpu(), GpuDevice::metal()});
    // Made after the list is set, so the automatic selection of Metal is not counted and the one
    // signal is the pick's.
    QSignalSpy selected(model.get(), &GpuDeviceModel::selectedDeviceChanged);
    pick(QStringLiteral("CPU"));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(model->selectedDevice(), GpuDevice::cpu());
    EXPECT_EQ(view->comboBox()->currentText(), QStringLiteral("CPU"));
}

TEST_F(GpuDeviceChoiceTest, RepickingTheSelectedEntryEmitsNothing)
{
    model->setAvailableDevices({GpuDevice::cpu(), GpuDevice::metal()});
    QSignalSpy selected(model.get(), &GpuDeviceModel::selectedDeviceChanged);
    // The repeat comes in three forms: through the combo box, as the same value, and as an equal
    // value with another handle.
    pick(QStringLiteral("METAL"));
    model->setSelectedDevice(GpuDevice::metal());
    // Equal but for the handle: the same device.
    int handle = 0;
    model->setSelectedDevice(GpuDevice(GpuEnums::Platform::METAL, QStringLiteral("METAL"), 0, &handle));
    EXPECT_EQ(selected.count(), 0);
}

TEST_F(GpuDeviceChoiceTest, ADeviceOutsideTheSetCannotBeSelected)
{
    model->setAvailableDevices({GpuDevice::cpu(), GpuDevice::metal()});
    QSignalSpy selected(model.get(), &GpuDeviceModel::selectedDeviceChanged);
    model->setSelectedDevice(kCuda);
    // Refused as well, although the model started with this value selected.
    model->setSelectedDevice(GpuDevice::noDevice());
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(model->selectedDevice(), GpuDevice::metal());
}

TEST_F(GpuDeviceChoiceTest, ASecondListAddsEntriesAndKeepsTheSelection)
{
    model->setAvailableDevices({GpuDevice::cpu(), GpuDevice::metal()});
    // Moves the selection off Metal, so a second list that made the automatic choice again would
    // show as a change.
    pick(QStringLiteral("CPU"));
    QSignalSpy selected(model.get(), &GpuDeviceModel::selectedDeviceChanged);
    QSignalSpy available(model.get(), &GpuDeviceModel::availableDevicesChanged);
    model->setAvailableDevices({GpuDevice::cpu(), GpuDevice::metal(), kCuda});

    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(model->selectedDevice(), GpuDevice::cpu());
    // Two entries from the first list plus three from the second: CPU and METAL each appear twice,
    // and findText in pick() takes the first match.
    EXPECT_EQ(view->comboBox()->count(), 5) << "the entries of both lists";
    EXPECT_EQ(view->comboBox()->currentText(), QStringLiteral("CPU"));
    // The added device can be picked.
    pick(QStringLiteral("Card 2"));
    EXPECT_EQ(model->selectedDevice(), kCuda);
}

// One row of the name table; the first field only becomes the suffix of the test's name.
struct DisplayNameCase {
    const char* name;
    GpuEnums::Platform platform;
    const char* deviceName;
    int index;
    const char* displayName;
};

class GpuDeviceDisplayNameTest : public ::testing::TestWithParam<DisplayNameCase> {};

// Builds two devices that differ only in their handle. They must be equal and also hash alike, or
// the set would keep both and have size 2.
TEST_P(GpuDeviceDisplayNameTest, ShowsTheIndexOnlyForCudaAndOpenCl)
{
    const DisplayNameCase& c = GetParam();
    int a = 0;
    int b = 0;
    const GpuDevice first(c.platform, QString::fromUtf8(c.deviceName), c.index, &a);
    const GpuDevice second(c.platform, QString::fromUtf8(c.deviceName), c.index, &b);
    EXPECT_EQ(first.displayName(), QString::fromUtf8(c.displayName));
    EXPECT_EQ(first, second) << "the handle is not compared";
    EXPECT_EQ(qHash(first), qHash(second));
    EXPECT_EQ(QSet<GpuDevice>({first, second}).size(), 1);
}

// Metal has index 3 here and still shows no number, while the no-device value does show its 0. The
// OpenCL name holds a character outside ASCII, so the name must pass through as UTF-8.
INSTANTIATE_TEST_SUITE_P(Cases, GpuDeviceDisplayNameTest,
    ::testing::Values(DisplayNameCase{"Cpu", GpuEnums::Platform::CPU, "CPU", 0, "CPU"},
        DisplayNameCase{"Metal", GpuEnums::Platform::METAL, "METAL", 3, "METAL"},
        DisplayNameCase{"Cuda", GpuEnums::Platform::CUDA, "Card", 1, "Card 1"},
        DisplayNameCase{"OpenCl", GpuEnums::Platform::OPENCL, "Carte \xc3\xa9", 12, "Carte \xc3\xa9 12"},
        DisplayNameCase{"NoDevice", GpuEnums::Platform::NONE, "No Device", 0, "No Device 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The presenter outlives first the model and then the view. Its slots are called directly as well,
// since a destroyed sender can no longer reach them; the last calls pass if they return without
// touching what is gone.
TEST_F(GpuDeviceChoiceTest, WithoutItsModelTheViewIsDisabledAndPicksGoNowhere)
{
    model->setAvailableDevices({GpuDevice::cpu(), GpuDevice::metal()});
    model.reset();
    EXPECT_FALSE(view->isEnabled());
    pick(QStringLiteral("CPU"));
    presenter->onSelectedDeviceEdited(GpuDevice::cpu());
    view.reset();
    presenter->onSelectedDeviceChanged(GpuDevice::cpu());
    presenter->onAvailableDevicesChanged({GpuDevice::cpu()});
}

// The automatic choice is made in the model, so it does not need a view to be there.
TEST_F(GpuDeviceChoiceTest, WithoutItsViewTheModelGoesOn)
{
    view.reset();
    model->setAvailableDevices({GpuDevice::cpu(), GpuDevice::metal()});
    EXPECT_EQ(model->selectedDevice(), GpuDevice::metal());
}

} // namespace

namespace {

// QComboBox makes the first entry added to an empty box current, so CPU is shown before the
// unknown device is asked for. That request must neither clear the box nor emit a signal.
TEST(GpuDeviceViewTest, ADeviceWithoutAnEntryLeavesTheCurrentEntry)
{
    ensureApplication();
    GpuDeviceView view;
    QSignalSpy edited(&view, &GpuDeviceView::selectedGpuDeviceChanged);
    view.addDevices({GpuDevice::cpu()});
    view.setSelectedDevice(GpuDevice::metal());
    EXPECT_EQ(view.comboBox()->currentText(), QStringLiteral("CPU"));
    EXPECT_EQ(view.comboBox()->itemData(0).value<GpuDevice>(), GpuDevice::cpu());
    EXPECT_EQ(edited.count(), 0);
}

} // namespace
