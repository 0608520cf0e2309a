#include "Core/LookExport/FileNameSanitizer.h"

#include <gtest/gtest.h>

#include <QString>

using namespace FileNameSanitizer;

namespace {

struct SanitizeCase {
    QString name;
    QString expected;
};

} // namespace

TEST(FileNameSanitizer, MakesOneSafePathElement)
{
    const std::vector<SanitizeCase> cases{
        {QStringLiteral("MyLook"), QStringLiteral("MyLook")},
        {QStringLiteral("../../x"), QStringLiteral("___.._x")},
        {QStringLiteral("a\\b"), QStringLiteral("a_b")},
        {QStringLiteral("/abs"), QStringLiteral("_abs")},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".hidden.cube"), QStringLiteral("_hidden.cube")},
        {QStringLiteral("a..b"), QStringLiteral("a..b")},
        {QStringLiteral("tab\there\nnew\x7f" "line\x01"), QStringLiteral("tabherenewline")},
        {QString(QChar(0x85)) + QStringLiteral("c1"), QStringLiteral("c1")},
        {QStringLiteral("Größe 光 CMT.cube"), QStringLiteral("Größe 光 CMT.cube")},
        {QString(), QString()},
    };
    for (const SanitizeCase& c : cases) {
        EXPECT_EQ(sanitizeFileName(c.name), c.expected) << c.name.toStdString();
        EXPECT_EQ(safeFileName(c.name), c.expected) << c.name.toStdString();
    }
}

TEST(FileNameSanitizer, LimitDropsLeadingPartsFirst)
{
    const QString token = QStringLiteral("ULVO_Tonra4_2.4_Rec709_D65_33.cube");
    EXPECT_EQ(limitFileNameLength(token), token);
    const QString longBase = QString(250, QLatin1Char('b')) + QStringLiteral("_CDL_") + token;
    EXPECT_EQ(limitFileNameLength(longBase), QStringLiteral("CDL_") + token);
    // 200 characters of two bytes each are 400 bytes: they go at their "_".
    EXPECT_EQ(limitFileNameLength(QString(200, QChar(0x00E9)) + QStringLiteral("_CMT.cube")), QStringLiteral("CMT.cube"));
    // Exactly 255 bytes stays.
    const QString exact = QString(255 - token.size() - 1, QLatin1Char('x')) + QLatin1Char('_') + token;
    EXPECT_EQ(limitFileNameLength(exact), exact);
}

TEST(FileNameSanitizer, LimitCountsUtf8BytesAndCutsAtCharacterBoundaries)
{
    struct Case {
        QString name;
        QString extension;
    };
    const std::vector<Case> cases{
        // 200 characters without "_": cut, keeping the extension.
        {QString(200, QChar(0x5149)) + QStringLiteral(".cube"), QStringLiteral(".cube")},
        {QStringLiteral("CMT ") + QString(200, QChar(0x00FC)) + QStringLiteral(".zip"), QStringLiteral(".zip")},
        // Characters outside the basic plane are never split.
        {QString::fromUtf8("\xF0\x9F\x8E\xA8").repeated(100), QString()},
        {QString(300, QLatin1Char('a')), QString()},
    };
    for (const Case& c : cases) {
        const QString limited = limitFileNameLength(c.name);
        SCOPED_TRACE(c.name.left(8).toStdString());
        EXPECT_LE(limited.toUtf8().size(), kMaxFileNameBytes);
        EXPECT_GT(limited.toUtf8().size(), kMaxFileNameBytes - 4);
        EXPECT_TRUE(limited.endsWith(c.extension));
        EXPECT_TRUE(c.name.startsWith(limited.left(limited.size() - c.extension.size())));
        EXPECT_EQ(QString::fromUtf8(limited.toUtf8()), limited);
        EXPECT_FALSE(limited.back().isHighSurrogate());
    }
}

TEST(FileNameSanitizer, ACutNeverLeavesALeadingDot)
{
    const QString name = QString(300, QLatin1Char('a')) + QStringLiteral("_.x");
    EXPECT_EQ(limitFileNameLength(name), QStringLiteral(".x"));
    EXPECT_EQ(safeFileName(name), QStringLiteral("_x"));
}

TEST(FileNameSanitizer, TakenNamesGetANumberBeforeTheExtension)
{
    QSet<QString> taken;
    const std::vector<SanitizeCase> cases{
        {QStringLiteral("a.cube"), QStringLiteral("a.cube")},
        {QStringLiteral("a.cube"), QStringLiteral("a_2.cube")},
        {QStringLiteral("A.CUBE"), QStringLiteral("A_3.CUBE")},
        {QStringLiteral("a_2.cube"), QStringLiteral("a_2_2.cube")},
        {QStringLiteral("noext"), QStringLiteral("noext")},
        {QStringLiteral("noext"), QStringLiteral("noext_2")},
        {QStringLiteral("my.look.qvk4"), QStringLiteral("my.look.qvk4")},
        {QStringLiteral("my.look.qvk4"), QStringLiteral("my.look_2.qvk4")},
    };
    for (const SanitizeCase& c : cases)
        EXPECT_EQ(uniqueFileName(c.name, taken), c.expected);
    const QString longName = QString(251, QLatin1Char('x')) + QStringLiteral(".zip");
    EXPECT_EQ(uniqueFileName(longName, taken), longName);
    const QString second = uniqueFileName(longName, taken);
    EXPECT_NE(second, longName);
    EXPECT_LE(second.toUtf8().size(), kMaxFileNameBytes);
    EXPECT_TRUE(second.endsWith(QStringLiteral("_2.zip")));
}
