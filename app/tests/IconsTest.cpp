/*
 * Checks the icon table, the glyph renderer and the two embedded fonts, for the most part by
 * rendering pictures and looking at their pixels. coverageOf reduces a pixmap to a pixel count, a
 * bounding box and one colour, and the colour and fit checks build on it. The FirstUse suites draw
 * with incomplete resources and compare the warnings; they need a process in which no earlier test
 * has loaded the font. The last tests read the font data itself, once through fc-query and once by
 * parsing the name table.
 */
#include "StyleSupport.h"
#include "TestHome.h"

#include "Presentation/Style/Icons.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRawFont>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

class IconsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }
};

// Pixels of a pixmap that are not fully transparent, and whether they all have one colour.
struct Coverage {
    int opaque = 0;
    QRect box;
    QColor colour; // of the most covered pixel
};

Coverage coverageOf(const QPixmap& pixmap)
{
    // ARGB32 stores colours without premultiplied alpha, so the pixels can be read as plain
    // colours.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Coverage c;
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (p.alpha() == 0) {
                continue;
            }
            ++c.opaque;
            c.box = c.box.united(QRect(x, y, 1, 1));
            // Thin edge pixels have the least exact colour, so the one with the highest alpha
            // counts; among equals the first stays. A fully transparent pixmap leaves the colour
            // invalid and the box null.
            if (p.alpha() > best) {
                best = p.alpha();
                c.colour = p;
            }
        }
    }
    return c;
}

// The colour of an icon's most covered pixel, to within the rounding of premultiplied alpha.
QString iconColour(const QIcon& icon, QIcon::Mode mode, QIcon::State state)
{
    return colourName(coverageOf(icon.pixmap(QSize(256, 256), mode, state)).colour);
}

bool iconColourIs(const QIcon& icon, QIcon::Mode mode, QIcon::State state, const char* expected)
{
    const QColor got = coverageOf(icon.pixmap(QSize(256, 256), mode, state)).colour;
    // The expected text is "#rrggbb" with two optional hex digits for alpha at the end:
    // "#dedede7f" is the colour #dedede with alpha 127. It is split by hand because Qt reads a
    // nine-character name with the alpha first.
    QColor want = QColor::fromString(QString::fromLatin1(expected).left(7));
    if (qstrlen(expected) > 7) {
        want.setAlpha(QString::fromLatin1(expected).mid(7).toInt(nullptr, 16));
    }
    // Premultiplied storage rounds the colour of half-transparent pixels by a few steps.
    const int tolerance = want.alpha() == 255 ? 0 : 3;
    // Alpha may be off by one either way even for opaque colours; for an expected 7f, 126 to 128
    // pass.
    return qAbs(got.red() - want.red()) <= tolerance && qAbs(got.green() - want.green()) <= tolerance
        && qAbs(got.blue() - want.blue()) <= tolerance && qAbs(got.alpha() - want.alpha()) <= 1;
}

TEST_F(IconsTest, TheTableIsBuiltOnceAndAccessorsReturnTheStoredIcon)
{
    // Compares addresses, not pictures: both calls must return the same stored object.
    const QIcon* first = &Icons::play();
    EXPECT_EQ(first, &Icons::play());
    EXPECT_EQ(Icons::tableBuildCount(), 1);
    EXPECT_EQ(Icons::critical().cacheKey(), Icons::critical().cacheKey());
    EXPECT_EQ(Icons::tableBuildCount(), 1);
}

TEST_F(IconsTest, ClipFormatsMapToTheirPictures)
{
    // A value without a picture of its own, here 7, gives the very icon that Unknown gives.
    EXPECT_EQ(&Icons::clipFormat(static_cast<ClipFormat>(7)), &Icons::unknownClipFormat());
    EXPECT_EQ(&Icons::clipFormat(ClipFormat::Unknown), &Icons::unknownClipFormat());
    const ClipFormat known[] = {ClipFormat::RawFrames, ClipFormat::VrxFrames, ClipFormat::Core, ClipFormat::ProRes};
    for (ClipFormat format : known) {
        const QIcon& icon = Icons::clipFormat(format);
        EXPECT_NE(&icon, &Icons::unknownClipFormat());
        EXPECT_GT(coverageOf(icon.pixmap(64, 64)).opaque, 500) << static_cast<int>(format);
    }
    EXPECT_NE(&Icons::clipFormat(ClipFormat::VrxFrames), &Icons::clipFormat(ClipFormat::RawFrames));
}

TEST_F(IconsTest, StateIconsAreWhiteBlueWhenCheckedAndDimWhenDisabled)
{
    const QIcon& loop = Icons::loop();
    EXPECT_EQ(iconColour(loop, QIcon::Normal, QIcon::Off), "#ffffff");
    EXPECT_EQ(iconColour(loop, QIcon::Normal, QIcon::On), "#009fff");
    EXPECT_EQ(iconColour(loop, QIcon::Active, QIcon::On), "#007fcc");
    EXPECT_EQ(iconColour(loop, QIcon::Selected, QIcon::Off), "#009fff");
    EXPECT_TRUE(iconColourIs(loop, QIcon::Disabled, QIcon::Off, "#dedede7f"))
        << iconColour(loop, QIcon::Disabled, QIcon::Off).toStdString();
    EXPECT_TRUE(iconColourIs(loop, QIcon::Disabled, QIcon::On, "#009fff7f"))
        << iconColour(loop, QIcon::Disabled, QIcon::On).toStdString();
}

TEST_F(IconsTest, ColourAndLabelIconsHaveOnePixmap)
{
    const QIcon& information = Icons::information();
    EXPECT_EQ(information.availableSizes(QIcon::Normal, QIcon::Off), QList<QSize>{QSize(256, 256)});
    // Just the Normal and Off picture is stored, so Qt derives the other modes and states from it.
    EXPECT_TRUE(information.availableSizes(QIcon::Normal, QIcon::On).isEmpty());
    EXPECT_TRUE(information.availableSizes(QIcon::Disabled, QIcon::Off).isEmpty());
    EXPECT_EQ(iconColour(information, QIcon::Normal, QIcon::Off), "#009fff");
    EXPECT_EQ(iconColour(Icons::warning(), QIcon::Normal, QIcon::Off), "#ff7f00");
    EXPECT_EQ(iconColour(Icons::succeeded(), QIcon::Normal, QIcon::Off), "#00b33b");
    EXPECT_EQ(iconColour(Icons::critical(), QIcon::Normal, QIcon::Off), "#ff0000");

    const QIcon& label = Icons::frameRate();
    EXPECT_TRUE(label.availableSizes(QIcon::Normal, QIcon::On).isEmpty());
    const Coverage padded = coverageOf(label.pixmap(QSize(256, 256)));
    EXPECT_EQ(colourName(padded.colour), "#969696");
    // The rectangle covers pixels 25 to 230, which leaves a margin of 25 on every side of the 256
    // pixel square.
    EXPECT_TRUE(QRect(25, 25, 206, 206).contains(padded.box));
}

TEST_F(IconsTest, TintedIconsAreStoredCopiesOrRenderedInTheColour)
{
    EXPECT_EQ(Icons::lookFile().cacheKey(), Icons::lookFile().cacheKey());
    const QIcon red = Icons::lookFile(QColor(Qt::red));
    EXPECT_NE(red.cacheKey(), Icons::lookFile().cacheKey());
    EXPECT_EQ(iconColour(red, QIcon::Normal, QIcon::Off), "#ff0000");
    // The tint replaces the unchecked colour only; the checked state keeps its blue.
    EXPECT_EQ(iconColour(red, QIcon::Normal, QIcon::On), "#009fff");
    EXPECT_TRUE(iconColourIs(red, QIcon::Disabled, QIcon::Off, "#ff000080"))
        << iconColour(red, QIcon::Disabled, QIcon::Off).toStdString();
    EXPECT_EQ(iconColour(Icons::clipBroken(QColor(0, 255, 0)), QIcon::Active, QIcon::Off), "#00ff00");
}

TEST_F(IconsTest, GlyphsFitTheirSquare)
{
    for (char16_t code : {u'\xE90F', u'\xE936', u'\xE95A', u'\xE92D'}) {
        const QPixmap full = Icons::renderGlyph(code, Qt::white, false);
        ASSERT_EQ(full.size(), QSize(256, 256));
        const Coverage c = coverageOf(full);
        // The larger side counts, since a glyph may be wide and low or narrow and high.
        EXPECT_GT(qMax(c.box.width(), c.box.height()), 150) << int(code);
        // Columns 0 and 255 must stay empty, as a glyph that touches them may have been cut off.
        EXPECT_GT(c.box.left(), 0) << int(code);
        EXPECT_LT(c.box.right(), 255) << int(code);
        const Coverage padded = coverageOf(Icons::renderGlyph(code, Qt::white, true));
        EXPECT_TRUE(QRect(25, 25, 206, 206).contains(padded.box)) << int(code);
        EXPECT_LT(padded.box.width(), c.box.width()) << int(code);
    }
}

TEST_F(IconsTest, EveryCodePointInUseHasItsOwnDrawing)
{
    // U+E902 is not used by the icon set and carries the placeholder drawing.
    const QImage placeholder = Icons::renderGlyph(0xE902, Qt::white, false).toImage();
    // With a blank placeholder the comparisons below would prove little, so it must have a drawing
    // of its own.
    ASSERT_GT(coverageOf(QPixmap::fromImage(placeholder)).opaque, 1000);
// DALV_ICONS applies the macro to its rows. This one keeps the code and a comma, so the rows
// become the array's initialisers and a new icon is checked without a change here.
#define DALV_TEST_CODE(name, access, kind, code, colour, file) code,
    const char16_t codes[] = {DALV_ICONS(DALV_TEST_CODE)};
#undef DALV_TEST_CODE
    for (char16_t code : codes) {
        // A row with code 0 names no code point to draw.
        if (code == 0) {
            continue;
        }
        const QPixmap glyph = Icons::renderGlyph(code, Qt::white, false);
        EXPECT_NE(glyph.toImage(), placeholder) << std::hex << int(code);
        EXPECT_GT(coverageOf(glyph).opaque, 1000) << std::hex << int(code);
    }
}

// The font is registered once per process: a suite of its own, so it runs in a fresh process.
class IconsFirstUseTest : public IconsTest {};

TEST_F(IconsFirstUseTest, AMissingIconFontIsReportedOnce)
{
    // Both objects have to be in place before the first glyph is drawn, because the font is
    // loaded, and its failure reported, at that moment.
    PartialResources partial("missing-symbols");
    QtMessageCapture capture;
    Icons::renderGlyph(0xE90F, Qt::white, false);
    // A second, different glyph needs the font again and would repeat the warning if the failure
    // were not remembered.
    Icons::renderGlyph(0xE910, Qt::white, true);
    EXPECT_EQ(capture.warnings(), QStringList{QStringLiteral("Icomoon cannot be loaded !")});
}

// The symbol font, too, is registered once per process.
class SymbolsFirstUseTest : public IconsTest {};

TEST_F(SymbolsFirstUseTest, AMissingSymbolFontIsReportedOnceAndArrowsStillShow)
{
    PartialResources partial("missing-symbols");
    QtMessageCapture capture;
    QStyleOption option;
    option.rect = QRect(0, 0, 24, 24);
    // The second round would add another warning if the failed load were tried and reported again.
    for (int i = 0; i < 2; ++i) {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter);
        painter.end();
        // The centre was filled with black, so any other colour there shows that an arrow was
        // drawn without the font.
        EXPECT_NE(image.pixelColor(12, 12), QColor(Qt::black));
    }
    EXPECT_EQ(capture.warnings(), QStringList{QStringLiteral("FontAwesome cannot be loaded !")});
}

// fc-query's answer for a font embedded in the resources.
QString fcQuery(const QString& resource, const QString& format)
{
    // fc-query is a separate program and cannot open Qt resource paths, so the font is copied to a
    // directory that is removed with this object.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("font"));
    QFile in(resource);
    QFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0) {
        return {};
    }
    // Closing writes out buffered bytes before the other process reads the file.
    out.close();
    QProcess process;
    process.start(QStringLiteral(DALV_FC_QUERY), {QStringLiteral("-f"), format, path});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(IconsTest, IconFontHasItsFamilyAndCodePoints)
{
    if (QStringLiteral(DALV_FC_QUERY).isEmpty()) {
        GTEST_SKIP() << "fc-query is not installed (scripts/install-deps.sh installs fontconfig)";
    }
    // The range is exact, so a code point added to the font after e967 changes the answer and this
    // text with it.
    EXPECT_EQ(fcQuery(QStringLiteral(":/fonts/icomoon/icomoon.ttf"), QStringLiteral("%{family}|%{style}|%{charset}")),
        QStringLiteral("icomoon|Regular|e900-e967"));
}

// The strings of a font's name table by name ID (Windows platform, UTF-16BE).
QMap<int, QString> nameTable(const QString& resource)
{
    QFile file(resource);
    QMap<int, QString> names;
    if (!file.open(QIODevice::ReadOnly)) {
        return names;
    }
    const QByteArray table = QRawFont(file.readAll(), 12).fontTable("name");
    // Gives -1 when the two bytes would reach past the end. For an unreadable font the table is
    // empty, count becomes -1, the loop does not run and the map comes back empty.
    auto u16 = [&table](qsizetype at) -> int {
        return at + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + at) : -1;
    };
    const int count = u16(2);
    const int strings = u16(4);
    for (int i = 0; i < count; ++i) {
        // The header takes 6 bytes and each record 12, so record 2 starts at 6 + 2 * 12 = 30.
        const qsizetype record = 6 + qsizetype(i) * 12;
        // Platform 3 with encoding 1 is Windows Unicode; strings of other platforms may be encoded
        // differently and would be misread below.
        if (u16(record) != 3 || u16(record + 2) != 1) {
            continue;
        }
        const int length = u16(record + 8);
        const qsizetype offset = qsizetype(strings) + u16(record + 10);
        // Skips a record that is cut off, whose length reads as -1, and a string that would run
        // past the table.
        if (length < 0 || offset + length > table.size()) {
            continue;
        }
        QString text;
        // The length is in bytes, two to a character; an odd last byte is dropped.
        for (int k = 0; k + 1 < length; k += 2) {
            text += QChar(char16_t(u16(offset + k)));
        }
        // A later record with the same ID, for example in another language, replaces the earlier
        // one.
        names.insert(u16(record + 6), text);
    }
    return names;
}

TEST_F(IconsTest, SymbolFontIsFontAwesomeSixFreeSolid612)
{
    const QMap<int, QString> names = nameTable(QStringLiteral(":/FontAwesome.otf"));
    // In the OpenType name table, ID 3 is the unique identifier, 5 the version, and 16 and 17 the
    // typographic family and subfamily.
    EXPECT_EQ(names.value(3), QStringLiteral("Font Awesome 6 Free Solid-6.1.2"));
    EXPECT_TRUE(names.value(5).contains(QStringLiteral("Font Awesome version: 6.1.2"))) << names.value(5).toStdString();
    EXPECT_EQ(names.value(16), QStringLiteral("Font Awesome 6 Free"));
    EXPECT_EQ(names.value(17), QStringLiteral("Solid"));
}

} // namespace
