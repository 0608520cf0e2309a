/*
 * Checks the tables that give clip-setting values their display texts, the text a single property
 * value gets in a message, and the comparison of property snapshots. The table tests read the
 * static containers of ClipSettingsOptionTexts directly, while the value texts run as one
 * parameterized test with a row per kind of value. The snapshot tests compare by property key,
 * first with hand-built snapshots and then with snapshots captured from two live models.
 */
#include "QtPrinters.h"

#include "Presentation/ClipSettings/ClipSettingsMetaTypes.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"
#include "Presentation/ClipSettings/ClipSettingsOptionTexts.h"
#include "Presentation/ClipSettings/CropModel.h"
#include "Utils/PropertySnapshot.h"

#include <QSize>
#include <QVariant>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Texts = ClipSettingsOptionTexts;

TEST(ClipSettingsOptionTexts, NoValueHasNoText)
{
    // A Qt associative container returns a default-constructed string for an absent key, so these
    // checks hold whether NOVALUE is left out of a table or mapped to an empty text.
    EXPECT_TRUE(Texts::orientationTexts.value(ClipEnums::Orientation::NOVALUE).isEmpty());
    EXPECT_TRUE(Texts::tonraTexts.value(ClipEnums::Tonra::NOVALUE).isEmpty());
    EXPECT_TRUE(Texts::debayerTexts.value(ClipEnums::Debayer::NOVALUE).isEmpty());
    EXPECT_TRUE(Texts::inputBinningTexts.value(ClipEnums::InputBinning::NOVALUE).isEmpty());
    EXPECT_TRUE(Texts::proxyModeTexts.value(ClipEnums::ProxyMode::NOVALUE).isEmpty());
    EXPECT_TRUE(Texts::fitAspectTexts.value(ClipEnums::FitAspect::NOVALUE).isEmpty());
    EXPECT_TRUE(Texts::outputResolutionTexts.value(ClipEnums::OutputResolution::NOVALUE).isEmpty());
}

TEST(ClipSettingsOptionTexts, OutputResolutionOrderStartsAsInputEndsCustom)
{
    // Fatal on purpose: first() and last() below need a list that is not empty. Adding or removing
    // a resolution means changing this count too.
    ASSERT_EQ(Texts::outputResolutionOrder.size(), 9);
    EXPECT_EQ(Texts::outputResolutionTexts.value(Texts::outputResolutionOrder.first()), "As Input");
    EXPECT_EQ(Texts::outputResolutionTexts.value(Texts::outputResolutionOrder.last()), "Custom");
    for (const auto resolution : Texts::outputResolutionOrder) {
        // contains() is needed because value() would quietly give an empty text for a resolution
        // that is in the order but has no entry.
        EXPECT_TRUE(Texts::outputResolutionTexts.contains(resolution));
    }
}

TEST(ClipSettingsOptionTexts, LensSqueezeFactorsAreTheNearestFloats)
{
    ASSERT_EQ(Texts::lensSqueezeOptions.size(), 12);
    // The factors are compared exactly, with no tolerance, so the table must hold the same float
    // that this division gives. A rounded literal such as 1.33f would fail.
    EXPECT_EQ(Texts::lensSqueezeOptions.at(3).first, 4.0f / 3.0f);
    EXPECT_EQ(Texts::lensSqueezeOptions.at(8), std::make_pair(2.0f, QStringLiteral("2.0")));
    // The division is done in double and rounded to float once. 1.0f / 1.3f would round 1.3 before
    // dividing and may end on a neighbouring float.
    EXPECT_EQ(Texts::lensSqueezeOptions.at(9).first, static_cast<float>(1.0 / 1.3));
    EXPECT_EQ(Texts::lensSqueezeOptions.at(9).second, "v1.3");
    EXPECT_EQ(Texts::lensSqueezeOptions.at(11).first, 2.0f / 3.0f);
    for (const auto& [factor, text] : Texts::lensSqueezeOptions) {
        // Factors below one carry a leading v and show the inverse: about 0.769 is listed as v1.3,
        // while 2.0 stays 2.0. The equality checks both directions, so a v on a factor of one or
        // more fails as well.
        EXPECT_EQ(factor < 1.0f, text.startsWith('v')) << text.toStdString();
    }
    EXPECT_EQ(Texts::defaultInputCropOptions, QSet<QString>{QStringLiteral("Native")});
}

// One row of the value test. The name becomes part of the test name, so it must be unique and made
// of characters that googletest accepts there.
struct ValueTextCase {
    const char* name;
    QVariant value;
    const char* text;
};

class PropertyValueText : public testing::TestWithParam<ValueTextCase> { };

TEST_P(PropertyValueText, GivesTheMessageText)
{
    EXPECT_EQ(propertyValueText(GetParam().value), QString::fromUtf8(GetParam().text));
}

// The rows fix the float format: a whole number keeps one decimal (2.0, 0.0), other values get two
// (4/3 gives 1.33, 0.5 gives 0.50). An empty optional reads nullopt whatever its type, and a QSize
// falls through to the placeholder text.
INSTANTIATE_TEST_SUITE_P(Values, PropertyValueText,
    testing::Values(ValueTextCase{"string", QVariant(QStringLiteral("Native")), "Native"},
        ValueTextCase{"int", QVariant(800), "800"},
        ValueTextCase{"emptyFloat", QVariant::fromValue(std::optional<float>()), "nullopt"},
        ValueTextCase{"emptyInt", QVariant::fromValue(std::optional<int>()), "nullopt"},
        ValueTextCase{"engagedInt", QVariant::fromValue(std::optional<int>(-3)), "-3"},
        ValueTextCase{"squeeze", QVariant::fromValue(std::optional<float>(1.85f)), "1.85"},
        ValueTextCase{"whole", QVariant::fromValue(std::optional<float>(2.0f)), "2.0"},
        ValueTextCase{"zero", QVariant::fromValue(std::optional<float>(0.0f)), "0.0"},
        ValueTextCase{"third", QVariant::fromValue(std::optional<float>(4.0f / 3.0f)), "1.33"},
        ValueTextCase{"half", QVariant::fromValue(std::optional<float>(0.5f)), "0.50"},
        ValueTextCase{"negative", QVariant::fromValue(std::optional<float>(-1.5f)), "-1.50"},
        ValueTextCase{"size", QVariant(QSize(2880, 2160)), "(unprintable type)"}),
    [](const testing::TestParamInfo<ValueTextCase>& info) { return std::string(info.param.name); });

TEST(ClipSettingsMetaTypes, SnapshotDiffComparesByValue)
{
    ClipSettingsMetaTypes::registerAll();
    const PropertySnapshot::Snapshot before{
        {"lensSqueeze", QVariant::fromValue(std::optional<float>(2.0f))},
        {"sharpness", QVariant::fromValue(std::optional<float>(2.0f))},
        {"debayerOptions", QVariant::fromValue(QList{ClipEnums::Debayer::VQD5HW, ClipEnums::Debayer::VQD7SW})},
        {"cropModels", QVariant::fromValue(QList{CropModel{"A", QSize(10, 20), QPoint(1, 2)}})},
    };
    // Against the first snapshot, sharpness loses its value and debayerOptions keeps its elements
    // but swaps them. The other two are rebuilt from equal parts, so they count as equal only if
    // the comparison looks at contents.
    const PropertySnapshot::Snapshot after{
        {"lensSqueeze", QVariant::fromValue(std::optional<float>(2.0f))},
        {"sharpness", QVariant::fromValue(std::optional<float>())},
        {"debayerOptions", QVariant::fromValue(QList{ClipEnums::Debayer::VQD7SW, ClipEnums::Debayer::VQD5HW})},
        {"cropModels", QVariant::fromValue(QList{CropModel{"A", QSize(10, 20), QPoint(1, 2)}})},
    };
    const auto difference = PropertySnapshot::diff(before, after);
    EXPECT_FALSE(difference.contains("lensSqueeze"));
    EXPECT_FALSE(difference.contains("cropModels"));
    EXPECT_TRUE(difference.contains("sharpness"));
    EXPECT_TRUE(difference.contains("debayerOptions"));
}

TEST(ClipSettingsMetaTypes, TypesAreKnownByName)
{
    // QMetaType::fromName finds a type only once its name is registered, so this call has to come
    // before the lookups.
    ClipSettingsMetaTypes::registerAll();
    for (const char* name : {"std::optional<int>", "std::optional<float>", "std::optional<bool>", "CropModel"}) {
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
    }
}

TEST(ClipSettingsMetaTypes, ModelSnapshotOfTwoEqualModelsHasNoDifference)
{
    ClipSettingsModel a;
    ClipSettingsModel b;
    a.setLensSqueeze(2.0f);
    b.setLensSqueeze(2.0f);
    const auto difference = PropertySnapshot::diff(PropertySnapshot::capture(&a), PropertySnapshot::capture(&b));
    // Two equal models still leave className in the difference, so an empty difference is the
    // wrong test for "nothing changed" on captured snapshots.
    EXPECT_EQ(difference.keys(), QStringList{"className"});
    b.setExposure(1600);
    EXPECT_TRUE(
        PropertySnapshot::diff(PropertySnapshot::capture(&a), PropertySnapshot::capture(&b)).contains("exposure"));
}

} // namespace
