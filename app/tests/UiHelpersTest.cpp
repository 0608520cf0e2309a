/*
 * Checks the helpers for application fonts, font sizes, combo box rows and colour space texts. The
 * widget and font cases share a fixture that first makes sure of a styled application, while the
 * colour space case needs only a table of values. The font cases start capturing messages before
 * they load, so both the returned id and the exact log are compared.
 */
#include "StyleSupport.h"
#include "TestHome.h"

#include "Utils/ColorSpaceText.h"
#include "Utils/UiHelpers.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStandardItemModel>
#include <QStringListModel>

#include <gtest/gtest.h>

namespace {

class UiHelpersTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }
};

TEST_F(UiHelpersTest, EveryApplicationFontLoadsSilently)
{
    QtMessageCapture capture;
    const int id = loadApplicationFonts();
    EXPECT_GE(id, 0);
    EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join('\n').toStdString();
    // Qt's font id stands for one loaded font file, so Roboto is looked up under it, while the
    // condensed family is looked up in the whole database.
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Roboto")));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Roboto Condensed")));
}

TEST_F(UiHelpersTest, AMissingLaterFontIsOnlyLogged)
{
    PartialResources partial("missing-black");
    QtMessageCapture capture;
    const int id = loadApplicationFonts();
    EXPECT_GE(id, 0);
    EXPECT_EQ(capture.warnings(), QStringList{QStringLiteral("RobotoBlack cannot be loaded !")});
}

TEST_F(UiHelpersTest, AMissingRobotoRegularFailsAfterRegisteringTheRest)
{
    PartialResources partial("missing-regular");
    QtMessageCapture capture;
    // A negative id means failure, yet the condensed family must still be there: the loader may
    // not stop at the first font that fails.
    EXPECT_LT(loadApplicationFonts(), 0);
    EXPECT_EQ(capture.warnings(), QStringList{QStringLiteral("RobotoRegular cannot be loaded !")});
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Roboto Condensed")));
}

TEST_F(UiHelpersTest, FontSizesAreUnchangedOffWindows)
{
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("windows"));
    for (int size : {0, 10, 12, 15, 16, 256}) {
        EXPECT_EQ(scaledFontSize(size), size);
    }
}

TEST_F(UiHelpersTest, ComboEntriesAreEnabledAndDisabledByRow)
{
    QComboBox combo;
    combo.addItems({"a", "b", "c", "d", "e"});
    // A combo box filled with addItems keeps its rows in a QStandardItemModel, whose items each
    // carry their own enabled flag.
    auto* model = qobject_cast<QStandardItemModel*>(combo.model());
    ASSERT_NE(model, nullptr);
    setComboItemEnabled(&combo, 2, false);
    EXPECT_FALSE(model->item(2)->isEnabled());
    EXPECT_TRUE(model->item(1)->isEnabled());
    setComboItemEnabled(&combo, 2, true);
    EXPECT_TRUE(model->item(2)->isEnabled());

    // Rows 99 and -1 lie outside the five entries and must change nothing. Row 2 was enabled again
    // above, so all five are expected enabled.
    setComboItemEnabled(&combo, 99, false);
    setComboItemEnabled(&combo, -1, false);
    for (int row = 0; row < 5; ++row) {
        EXPECT_TRUE(model->item(row)->isEnabled()) << row;
    }
}

TEST_F(UiHelpersTest, ComboWithAnotherModelIsLeftAlone)
{
    QComboBox combo;
    // A string list model has no items to switch off one by one, so the helper has to leave it as
    // it is.
    QStringListModel model({"a", "b"});
    combo.setModel(&model);
    setComboItemEnabled(&combo, 0, false);
    EXPECT_TRUE(model.flags(model.index(0)).testFlag(Qt::ItemIsEnabled));
    setComboItemEnabled(nullptr, 0, false);
}

TEST(ColorSpaceTextTest, EveryColourSpaceHasItsTwoTexts)
{
    using namespace DalvQt::Types;
    const struct {
        ColorSpace colorSpace;
        const char* name;
        const char* display;
    } cases[] = {
        {Tonra_WideGamut, "Tonra_Gamvo", "Tonra / Gamvo"},
        {Tonra_WideGamut_V4, "Tonra_Gamvo4", "Tonra4 / Gamvo4"},
        {Video_REC709, "REC709", "Rec.709"},
        {Video_P3_PQ_D65, "P3_PQ_D65", "P3 PQ (HDR)"},
        {Video_REC2100_HLG_P3_limited, "REC2100_HLG_P3_limited", "Rec.2100 HLG (P3 limited)"},
        {SceneLinear_Aces, "SceneLinear_Aces", "ACES"},
        {SceneLinear_WideGamut_V4, "SceneLinear_Gamvo4", "Gamvo4 Linear"},
        {CS_Undefined, "CS_Undefined", "Unknown"},
        {static_cast<ColorSpace>(42), "CS_Undefined", "Unknown"},
        {static_cast<ColorSpace>(-1), "CS_Undefined", "Unknown"},
    };
    // The values 42 and -1 expect the texts of CS_Undefined, so the lookups need a fallback for
    // values outside their list.
    for (const auto& c : cases) {
        EXPECT_EQ(colorSpaceName(c.colorSpace), c.name);
        EXPECT_EQ(colorSpaceDisplayName(c.colorSpace), QString::fromLatin1(c.display));
    }
}

} // namespace
