/*
 * Checks the combo box that lists look sources against a real coordinator and fake sources.
 * Sources go into the coordinator, which tells the dropdown when the list or the active source
 * changes; a user's pick travels the other way, through the activated signal. The tests watch both
 * directions, with a signal spy to show that following the coordinator doesn't send a change back.
 * The last two cover a dropdown without a coordinator and one whose coordinator is destroyed
 * first.
 */
#include "QtPrinters.h"
#include "TestHome.h"

#include "Core/Look/ILookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Presentation/Viewer/LookSourceDropdown.h"

#include <QSignalSpy>
#include <QStandardItemModel>

#include <memory>

#include <gtest/gtest.h>

using DalvQt::Look::ILookSource;
using DalvQt::Look::LookSourceCoordinator;
using DalvQt::Presentation::LookSourceDropdown;

namespace {

class FakeSource : public ILookSource {
public:
    FakeSource(QString id, QString name, int order, bool available)
        : mId(std::move(id))
        , mName(std::move(name))
        , mOrder(order)
        , mAvailable(available)
    {
    }
    QString id() const override { return mId; }
    QString displayName() const override { return mName; }
    int order() const override { return mOrder; }
    bool isAvailable() const override { return mAvailable; }
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> descriptor() const override { return {}; }

    void setAvailable(bool available)
    {
        // The flag is stored before the signal, so a listener that asks isAvailable() from its
        // slot gets the new value.
        mAvailable = available;
        emit availabilityChanged();
    }

private:
    QString mId;
    QString mName;
    int mOrder;
    bool mAvailable;
};

struct Row {
    QString text;
    QString id;
    bool enabled;
    friend bool operator==(const Row&, const Row&) = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed row as, for example, My
// Looks/my-looks (disabled) instead of raw bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.text.toStdString() << '/' << row.id.toStdString() << (row.enabled ? "" : " (disabled)");
}

// Reads the list back as the user would see it. The enabled state is on the model's items, not on
// the combo box, so this needs the model to be a QStandardItemModel.
std::vector<Row> rows(const LookSourceDropdown& dropdown)
{
    std::vector<Row> result;
    const auto* model = qobject_cast<const QStandardItemModel*>(dropdown.model());
    for (int row = 0; row < dropdown.count(); ++row) {
        result.push_back({dropdown.itemText(row), dropdown.itemData(row).toString(), model->item(row)->isEnabled()});
    }
    return result;
}

class LookSourceDropdownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // Registered out of order; the list is by order.
        coordinator.addSource(&library);
        coordinator.addSource(&clip);
        coordinator.addSource(&panel);
        coordinator.setActiveSource(QStringLiteral("panel"));
    }

    LookSourceCoordinator coordinator{nullptr};
    FakeSource clip{QStringLiteral("clip"), QStringLiteral("Clip Look"), 0, true};
    FakeSource panel{QStringLiteral("panel"), QStringLiteral("Color Panel"), 1, true};
    FakeSource library{QStringLiteral("my-looks"), QStringLiteral("My Looks"), 2, false};
};

TEST_F(LookSourceDropdownTest, ListsTheSourcesByOrderAndSelectsTheActiveOne)
{
    const LookSourceDropdown dropdown(&coordinator);
    EXPECT_EQ(rows(dropdown),
        (std::vector<Row>{
            {"Clip Look", "clip", true}, {"Color Panel", "panel", true}, {"My Looks", "my-looks", false}}));
    EXPECT_EQ(dropdown.currentText(), QStringLiteral("Color Panel"));
}

TEST_F(LookSourceDropdownTest, OnlyTheUsersChoiceReachesTheCoordinator)
{
    LookSourceDropdown dropdown(&coordinator);
    QSignalSpy changes(&coordinator, &LookSourceCoordinator::activeSourceChanged);

    // Qt sends activated for a user's pick and not for setCurrentIndex, so the test emits it to
    // play the user; row 0 is the clip source.
    emit dropdown.activated(0);
    EXPECT_EQ(coordinator.activeSource(), &clip);
    ASSERT_EQ(changes.size(), 1);

    emit dropdown.activated(0);
    EXPECT_EQ(changes.size(), 1) << "the active source again is ignored by the coordinator";

    // One signal from the pick and one from this call make two; a third would mean the dropdown
    // had echoed the change.
    coordinator.setActiveSource(QStringLiteral("panel"));
    EXPECT_EQ(dropdown.currentText(), QStringLiteral("Color Panel"));
    EXPECT_EQ(changes.size(), 2) << "following the coordinator sends nothing back";
}

TEST_F(LookSourceDropdownTest, UnknownActiveSourceKeepsTheSelection)
{
    LookSourceDropdown dropdown(&coordinator);
    FakeSource stranger(QStringLiteral("stranger"), QStringLiteral("Stranger"), 5, true);
    // The slot is called directly with a source missing from the list, then with null; neither has
    // a row, so Color Panel stays selected.
    dropdown.onActiveSourceChanged(&stranger);
    dropdown.onActiveSourceChanged(nullptr);
    EXPECT_EQ(dropdown.currentText(), QStringLiteral("Color Panel"));
}

TEST_F(LookSourceDropdownTest, ListChangesRefillAndKeepTheActiveSource)
{
    LookSourceDropdown dropdown(&coordinator);
    QSignalSpy changes(&coordinator, &LookSourceCoordinator::activeSourceChanged);
    library.setAvailable(true);
    EXPECT_EQ(rows(dropdown).back(), (Row{"My Looks", "my-looks", true}));
    // Order -1 sorts before the clip's 0, so the panel moves from row 1 to row 2 and the selection
    // has to be found again rather than kept by index.
    FakeSource first(QStringLiteral("ulvo-looks"), QStringLiteral("Ulvo Looks"), -1, true);
    coordinator.addSource(&first);
    ASSERT_EQ(dropdown.count(), 4);
    EXPECT_EQ(dropdown.itemText(0), QStringLiteral("Ulvo Looks"));
    EXPECT_EQ(dropdown.currentText(), QStringLiteral("Color Panel"));
    EXPECT_TRUE(changes.isEmpty());
}

TEST(LookSourceDropdownNoCoordinatorTest, StaysEmpty)
{
    ensureApplication();
    LookSourceDropdown dropdown(nullptr);
    EXPECT_EQ(dropdown.count(), 0);
    dropdown.onSourceListChanged();
    dropdown.onActiveSourceChanged(nullptr);
    emit dropdown.activated(0);
    EXPECT_EQ(dropdown.count(), 0);
}

TEST(LookSourceDropdownNoCoordinatorTest, OutlivesItsCoordinator)
{
    ensureApplication();
    auto coordinator = std::make_unique<LookSourceCoordinator>(nullptr);
    FakeSource clip(QStringLiteral("clip"), QStringLiteral("Clip Look"), 0, true);
    coordinator->addSource(&clip);
    LookSourceDropdown dropdown(coordinator.get());
    coordinator.reset();
    // With the coordinator gone the pick must do nothing, and the refill must empty the list of
    // its one row.
    emit dropdown.activated(0);
    dropdown.onSourceListChanged();
    EXPECT_EQ(dropdown.count(), 0);
}

} // namespace
