/*
 * Checks how PropertySnapshot reads a QObject's properties into a map, compares two such maps and
 * writes values back, which together give undo and redo. Capture yields a Snapshot, diff pairs old
 * and new values, fromDiff picks one side as a new Snapshot, and apply sets it on an object. The
 * class name travels along as an ordinary key but is not written back. The small Settings and
 * Other classes provide writable, read-only and missing properties to try this on.
 */
#include "QtPrinters.h"
#include "TestHome.h"

#include "Utils/PropertySnapshot.h"

#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using PropertySnapshot::Difference;
using PropertySnapshot::Snapshot;

// Has two writable properties and a read-only one. Its Q_OBJECT sits in a source file, so the moc
// include at the end is needed for the meta object.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(int exposure READ exposure WRITE setExposure)
    Q_PROPERTY(QString look READ look WRITE setLook)
    Q_PROPERTY(int revision READ revision)

public:
    int exposure() const { return mExposure; }
    void setExposure(int value)
    {
        mExposure = value;
        // Counts setter calls, even those that store an equal value, so a test can tell that apply
        // called neither setter.
        ++mWrites;
    }
    QString look() const { return mLook; }
    void setLook(const QString& value)
    {
        mLook = value;
        ++mWrites;
    }
    int revision() const { return 3; }
    int writes() const { return mWrites; }

private:
    int mExposure = 5;
    QString mLook = QStringLiteral("Neutral");
    int mWrites = 0;
};

// Shares only the inherited objectName with Settings, which makes it a target where most names of
// a Settings snapshot do not match.
class Other : public QObject {
    Q_OBJECT
};

TEST(PropertySnapshot, CaptureRecordsDeclaredAndInheritedProperties)
{
    Settings settings;
    settings.setObjectName("clip settings");
    // The class declares no such property, so Qt stores it as a dynamic one, which capture leaves
    // out.
    settings.setProperty("dynamicOnly", 1);
    const Snapshot snapshot = PropertySnapshot::capture(&settings);
    EXPECT_EQ(snapshot.value("className"), QVariant(QStringLiteral("Settings")));
    EXPECT_EQ(snapshot.value("objectName"), QVariant(QStringLiteral("clip settings")));
    EXPECT_EQ(snapshot.value("exposure"), QVariant(5));
    EXPECT_EQ(snapshot.value("look"), QVariant(QStringLiteral("Neutral")));
    EXPECT_EQ(snapshot.value("revision"), QVariant(3));
    EXPECT_FALSE(snapshot.contains("dynamicOnly"));
    // The three declared properties, the inherited objectName and the added className make five.
    EXPECT_EQ(snapshot.size(), 5);
    EXPECT_TRUE(PropertySnapshot::capture(nullptr).isEmpty());
}

TEST(PropertySnapshot, DiffWithItselfHoldsOnlyTheClassName)
{
    Settings settings;
    const Snapshot snapshot = PropertySnapshot::capture(&settings);
    const Difference difference = PropertySnapshot::diff(snapshot, snapshot);
    // Equal values drop out, but className is kept even when both sides agree, so a difference
    // still tells which class it belongs to.
    ASSERT_EQ(difference.size(), 1);
    EXPECT_EQ(difference.value("className").first, QVariant(QStringLiteral("Settings")));
    EXPECT_EQ(difference.value("className").second, QVariant(QStringLiteral("Settings")));
}

TEST(PropertySnapshot, DiffKeepsChangedKeysOfTheOldSnapshot)
{
    const Snapshot before = {{"className", QStringLiteral("Settings")}, {"exposure", 5}, {"look", "Neutral"}, {"gone", 1}};
    const Snapshot after = {{"className", QStringLiteral("Settings")}, {"exposure", 7}, {"look", "Neutral"}, {"added", 2}};
    // Only the keys of the old snapshot are walked: exposure changed, gone has no new value and
    // className is kept, which makes three. A key found only in the new snapshot is lost, so undo
    // cannot know about it.
    const Difference difference = PropertySnapshot::diff(before, after);
    EXPECT_EQ(difference.size(), 3);
    EXPECT_EQ(difference.value("exposure"), (QPair<QVariant, QVariant>(5, 7)));
    EXPECT_EQ(difference.value("gone"), (QPair<QVariant, QVariant>(1, QVariant())));
    EXPECT_FALSE(difference.contains("added"));
    EXPECT_FALSE(difference.contains("look"));

    // Different classes are compared key by key; a missing class name is an invalid value.
    const Difference classes = PropertySnapshot::diff({{"className", QStringLiteral("Other")}}, {{"exposure", 1}});
    EXPECT_EQ(classes.size(), 1);
    EXPECT_EQ(classes.value("className"), (QPair<QVariant, QVariant>(QStringLiteral("Other"), QVariant())));
}

TEST(PropertySnapshot, FromDiffGivesEitherSide)
{
    Difference difference;
    difference.insert("className", {QStringLiteral("Settings"), QStringLiteral("Changed")});
    difference.insert("exposure", {5, 7});
    // Side 0 takes the second, newer value of each pair, so exposure becomes 7. The class name
    // comes from the first value whatever the side, hence Settings and not Changed.
    const Snapshot redo = PropertySnapshot::fromDiff(difference, 0);
    EXPECT_EQ(redo, (Snapshot{{"className", QStringLiteral("Settings")}, {"exposure", 7}}));
    // Any side tried here other than 0 gives the older value, so -1 and 2 act like 1.
    for (const int side : {1, -1, 2})
        EXPECT_EQ(PropertySnapshot::fromDiff(difference, side),
                  (Snapshot{{"className", QStringLiteral("Settings")}, {"exposure", 5}}));
    EXPECT_EQ(PropertySnapshot::fromDiff({}, 0), (Snapshot{{"className", QString()}}));
}

TEST(PropertySnapshot, UndoAndRedoThroughTheDifference)
{
    Settings settings;
    const Snapshot before = PropertySnapshot::capture(&settings);
    settings.setExposure(7);
    settings.setLook("Warm");
    // Holds exposure as 5 and 7 and look as Neutral and Warm; objectName and revision did not
    // change and are left out.
    const Difference difference = PropertySnapshot::diff(before, PropertySnapshot::capture(&settings));

    // Undo: side 1 brings back the values from before the change. The same difference then serves
    // for redo with side 0.
    PropertySnapshot::apply(PropertySnapshot::fromDiff(difference, 1), &settings);
    EXPECT_EQ(settings.exposure(), 5);
    EXPECT_EQ(settings.look(), "Neutral");
    PropertySnapshot::apply(PropertySnapshot::fromDiff(difference, 0), &settings);
    EXPECT_EQ(settings.exposure(), 7);
    EXPECT_EQ(settings.look(), "Warm");
}

TEST(PropertySnapshot, ApplySkipsUnknownAndReadOnlyNamesSilently)
{
    Settings settings;
    // Has to exist before apply runs, so that a warning printed by it would be caught.
    QtMessageCapture capture;
    PropertySnapshot::apply({{"className", QStringLiteral("Elsewhere")}, {"missing", 1}, {"revision", 9}}, &settings);
    EXPECT_EQ(settings.writes(), 0);
    EXPECT_EQ(settings.revision(), 3);
    // QObject::setProperty with an undeclared name would create a dynamic property, so this shows
    // that apply checks the name first.
    EXPECT_FALSE(settings.property("missing").isValid()); // no dynamic property either
    EXPECT_TRUE(capture.messages().isEmpty());

    // The snapshot of one class applies its matching names to another.
    Other other;
    // Other has no exposure, so that entry is skipped while objectName is still set.
    PropertySnapshot::apply({{"objectName", QStringLiteral("renamed")}, {"exposure", 1}}, &other);
    EXPECT_EQ(other.objectName(), "renamed");
}

TEST(PropertySnapshot, ApplyToAnObjectThatIsGoneDoesNothing)
{
    QPointer<Settings> settings = new Settings;
    const Snapshot snapshot = PropertySnapshot::capture(settings);
    // QPointer becomes null when its object is destroyed, so apply below receives a null target
    // and has to return without using it. The snapshot holds values of its own and outlives the
    // object.
    delete settings;
    ASSERT_TRUE(settings.isNull());
    PropertySnapshot::apply(snapshot, settings);
}

} // namespace

#include "PropertySnapshotTest.moc"
