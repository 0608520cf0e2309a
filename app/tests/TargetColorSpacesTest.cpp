#include "QtPrinters.h"

#include "Utils/TargetColorSpaces.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace DalvQt::Types;

TEST(TargetColorSpaces, TableInOrderWithLabelsBothWays)
{
    const std::vector<std::pair<ColorSpace, const char*>> table = {
        {Tonra_WideGamut_V4, "Tonra4/Gamvo4"}, {Video_REC709, "Rec.709-D65"},     {Video_REC2020, "Rec.2020-D65"},
        {Video_P3_DCI_DCI, "P3-DCI"},          {Video_P3_DCI_D60, "P3-D60"},      {Video_P3_DCI_D65, "P3-D65"},
        {Video_REC2100_PQ, "Rec.2100 / PQ"},   {Video_REC2100_HLG, "Rec.2100 / HLG"},
    };
    const QList<ColorSpace> all = TargetColorSpaces::all();
    ASSERT_EQ(all.size(), static_cast<qsizetype>(table.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(all[static_cast<qsizetype>(i)], table[i].first);
        EXPECT_EQ(TargetColorSpaces::label(table[i].first), table[i].second);
        EXPECT_EQ(TargetColorSpaces::fromLabel(table[i].second), table[i].first);
    }
}

TEST(TargetColorSpaces, PlaceholderAndUnknowns)
{
    EXPECT_EQ(TargetColorSpaces::placeholderText(), "Target Color Space");
    EXPECT_EQ(TargetColorSpaces::label(CS_Undefined), "Target Color Space");
    EXPECT_EQ(TargetColorSpaces::fromLabel("Target Color Space"), CS_Undefined);
    EXPECT_EQ(TargetColorSpaces::label(Video_P3_PQ_D65), QString());
    EXPECT_EQ(TargetColorSpaces::label(static_cast<ColorSpace>(99)), QString());
    EXPECT_EQ(TargetColorSpaces::fromLabel("rec.709-d65"), CS_Undefined); // case-sensitive
    EXPECT_EQ(TargetColorSpaces::fromLabel(QString()), CS_Undefined);
}

TEST(TargetColorSpaces, SubListsAndLabels)
{
    EXPECT_EQ(TargetColorSpaces::sdrVideoColorSpaces(), (QList<ColorSpace>{Video_REC709, Video_REC2020}));
    EXPECT_EQ(TargetColorSpaces::hdrVideoColorSpaces(), (QList<ColorSpace>{Video_REC2100_PQ, Video_REC2100_HLG}));
    EXPECT_EQ(TargetColorSpaces::labels({}), QStringList());
    EXPECT_EQ(TargetColorSpaces::labels({Video_REC2100_HLG, CS_Undefined, Video_P3_PQ_D65, Video_REC709}),
              (QStringList{"Rec.2100 / HLG", "Target Color Space", "", "Rec.709-D65"}));
}

} // namespace
