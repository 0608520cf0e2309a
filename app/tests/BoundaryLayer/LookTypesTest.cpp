/*
 * Checks that the look and clip enumerations are known to Qt's meta-object system, and that a list
 * of crops survives a trip through QVariant. Names are read back by QDebug, QMetaEnum and
 * QVariant, so a renamed or renumbered enumerator shows up here.
 */
#include "Core/Look/Types.h"
#include "Presentation/ClipSettings/ClipEnums.h"
#include "Presentation/ClipSettings/CropModel.h"

#include <QDebug>
#include <QMetaEnum>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

template <typename E>
QString printed(E value)
{
    QString text;
    // The temporary QDebug writes its text out when it is destroyed at the end of this statement.
    // It also leaves a space after the value, which trimmed removes.
    QDebug(&text) << value;
    return text.trimmed();
}

TEST(LookTypes, EnumerationsPrintByName)
{
    EXPECT_EQ(printed(DalvQt::Types::Video_REC2100_PQ), QStringLiteral("DalvQt::Types::Video_REC2100_PQ"));
    EXPECT_EQ(printed(DalvQt::Types::Qvk4c), QStringLiteral("DalvQt::Types::Qvk4c"));
    EXPECT_EQ(printed(DalvQt::Types::Custom), QStringLiteral("DalvQt::Types::Custom"));
    const QMetaEnum colorSpaces = QMetaEnum::fromType<DalvQt::Types::ColorSpace>();
    EXPECT_EQ(colorSpaces.keyCount(), 18);
    EXPECT_STREQ(colorSpaces.valueToKey(17), "CS_Undefined");
    const QMetaEnum lookTypes = QMetaEnum::fromType<DalvQt::Types::LookType>();
    ASSERT_EQ(lookTypes.keyCount(), 5);
    const char* const names[] = {"Zorv", "Qvk4", "Qvk4c", "UlvoColorSpaceTransform", "Unknown"};
    // Looks names up by value, so this pins the numbers 0 to 4 as well as the spelling.
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(lookTypes.valueToKey(i), names[i]);
    EXPECT_EQ(QMetaEnum::fromType<DalvQt::Types::ColorPanelMode>().keyToValue("Custom"), 1);
    // A QVariant gives the bare key, whereas QDebug puts the scope in front.
    EXPECT_EQ(QVariant::fromValue(DalvQt::Types::Zorv).toString(), QStringLiteral("Zorv"));
}

TEST(ClipEnums, ScopedEnumerationsPrintByName)
{
    EXPECT_EQ(printed(ClipEnums::Orientation::NOVALUE), QStringLiteral("ClipEnums::Orientation::NOVALUE"));
    EXPECT_EQ(printed(ClipEnums::Debayer::PROXY4X4), QStringLiteral("ClipEnums::Debayer::PROXY4X4"));
    EXPECT_TRUE(QMetaEnum::fromType<ClipEnums::OutputResolution>().isScoped());
    EXPECT_EQ(QMetaEnum::fromType<ClipEnums::OutputResolution>().keyToValue("CUSTOM"), 9);
    EXPECT_EQ(QMetaEnum::fromType<ClipEnums::Source>().keyCount(), 3);
}

TEST(CropModel, TravelsInVariants)
{
    // The second crop has a null name and an offset other than zero, so the comparison covers
    // those fields too.
    const QList<CropModel> crops{{QStringLiteral("4K DCI"), {4096, 2160}, {0, 0}}, {QString(), {1920, 1080}, {8, 4}}};
    const QVariant variant = QVariant::fromValue(crops);
    EXPECT_EQ(variant.value<QList<CropModel>>(), crops);
}

} // namespace
