/*
 * Draws glyphs of an icon font into pixmaps and serves the resulting icons through accessors
 * generated from one list. DALV_ICONS is expanded here into a table of recipes, the matching
 * indices and the accessor bodies, so the three share one order. An accessor asks table() for its
 * slot, and buildEntry() fills that slot with the glyph function or image file the recipe names.
 * The glyph functions all end in renderGlyph(), which registers the font before it looks it up. A
 * tinted accessor given a valid colour bypasses the stored icons and draws anew.
 */
#include "Presentation/Style/Icons.h"

#include "Presentation/Style/StyleColors.h"
#include "Utils/UiHelpers.h"

#include <QDebug>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <array>
#include <atomic>
#include <mutex>

namespace Icons {

namespace {

constexpr int kGlyphSize = 256;
constexpr int kPadding = 25;

enum class Kind { State, Label, Colour, File };

// One recipe. The kind decides which fields buildEntry() reads: colour counts for Colour alone and
// file for File alone. tinted() reads code whatever the kind is.
struct Entry {
    Kind kind;
    char16_t code;
    QRgb colour;
    const char* file;
};

#define DALV_ICON_ENTRY(name, access, kind, code, colour, file) Entry{Kind::kind, code, colour, file},
constexpr Entry kEntries[] = {DALV_ICONS(DALV_ICON_ENTRY)};
#undef DALV_ICON_ENTRY
// IconTable sizes its arrays by kIconCount and at() uses one index for them and for kEntries, so a
// list that grows without the constant must not compile.
static_assert(std::size(kEntries) == kIconCount);

// Entries whose access is None get an index too, which keeps the later ones in step with kEntries.
enum Index {
#define DALV_ICON_INDEX(name, access, kind, code, colour, file) k_##name,
    DALV_ICONS(DALV_ICON_INDEX)
#undef DALV_ICON_INDEX
};

// Raised by the IconTable constructor alone, which the static in table() runs at most once.
std::atomic<int> gBuildCount{0};

// The (mode, state) pairs of a full icon, in the order they are added.
struct StatePixmap {
    QIcon::Mode mode;
    QIcon::State state;
};
// The order is a contract: glyphIcon() and stateGlyphIcon() pair their colour arrays with it by
// position.
constexpr StatePixmap kStates[] = {
    {QIcon::Normal, QIcon::Off},
    {QIcon::Normal, QIcon::On},
    {QIcon::Active, QIcon::Off},
    {QIcon::Active, QIcon::On},
    {QIcon::Selected, QIcon::Off},
    {QIcon::Selected, QIcon::On},
    {QIcon::Disabled, QIcon::Off},
    {QIcon::Disabled, QIcon::On},
};

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

void registerIconFontOnce()
{
    static std::once_flag once;
    // A failed load only logs a warning. The lambda still returns normally, so the flag counts as
    // done and loading is not tried again.
    std::call_once(once, [] {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/icomoon/icomoon.ttf")) < 0) {
            qWarning("Icomoon cannot be loaded !");
        }
    });
}

QIcon buildEntry(const Entry& entry)
{
    switch (entry.kind) {
    case Kind::State:
        return stateGlyphIcon(entry.code, false);
    case Kind::Label:
        return labelGlyphIcon(entry.code, true);
    case Kind::Colour:
        // fromRgba() keeps the alpha byte of the entry, which the QColor constructor taking a QRgb
        // would drop.
        return glyphIcon(entry.code, QColor::fromRgba(entry.colour), false, false);
    case Kind::File:
        return QIcon(QString::fromLatin1(entry.file));
    }
    return {};
}

// Created once on first use and destroyed at exit in reverse order. Each icon is rendered on the
// first request for it (428 pixmaps of 256 x 256 for the whole set), so start-up pays only for
// the icons it shows; every later request returns the stored icon.
class IconTable {
public:
    IconTable() { ++gBuildCount; }

    const QIcon& at(int index) const
    {
        const auto i = static_cast<std::size_t>(index);
        // One flag per icon, so building one slot leaves the others untouched. Concurrent first
        // requests for the same slot wait until it is filled. The index is not checked and has to
        // come from the k_ constants.
        std::call_once(mBuilt[i], [this, i] { mIcons[i] = buildEntry(kEntries[i]); });
        return mIcons[i];
    }

private:
    mutable std::array<QIcon, kIconCount> mIcons;
    // Both arrays are mutable because the const at() fills them on demand.
    mutable std::array<std::once_flag, kIconCount> mBuilt;
};

const IconTable& table()
{
    static const IconTable instance;
    return instance;
}

QIcon tinted(int index, const QColor& colour)
{
    // The accessor's default argument is an invalid colour and means the stored icon, built as its
    // kind says. A valid colour renders eight new pixmaps on each call, so callers that repaint
    // often should keep the result.
    if (!colour.isValid()) {
        return table().at(index);
    }
    return glyphIcon(kEntries[index].code, colour, false, true);
}

} // namespace

// The access column of the list picks one of these bodies by token pasting. Ref hands out the
// stored icon itself, Value a copy of it, and None defines no accessor.
#define DALV_ICON_DEFINE_Ref(name)                                                                                     \
    const QIcon& name()                                                                                                \
    {                                                                                                                  \
        return table().at(k_##name);                                                                                   \
    }
#define DALV_ICON_DEFINE_Value(name)                                                                                   \
    QIcon name()                                                                                                       \
    {                                                                                                                  \
        return table().at(k_##name);                                                                                   \
    }
#define DALV_ICON_DEFINE_Tinted(name)                                                                                  \
    QIcon name(QColor colour)                                                                                          \
    {                                                                                                                  \
        return tinted(k_##name, colour);                                                                               \
    }
#define DALV_ICON_DEFINE_None(name)
#define DALV_ICON_DEFINE(name, access, kind, code, colour, file) DALV_ICON_DEFINE_##access(name)
DALV_ICONS(DALV_ICON_DEFINE)
#undef DALV_ICON_DEFINE
#undef DALV_ICON_DEFINE_Ref
#undef DALV_ICON_DEFINE_Value
#undef DALV_ICON_DEFINE_Tinted
#undef DALV_ICON_DEFINE_None

const QIcon& clipFormat(ClipFormat format)
{
    switch (format) {
    case ClipFormat::RawFrames:
        return table().at(k_ulvoRawFormat);
    case ClipFormat::VrxFrames:
        return table().at(k_vrxFormat);
    case ClipFormat::Core:
        return table().at(k_ulvoCoreFormat);
    case ClipFormat::ProRes:
        return table().at(k_proResFormat);
    default:
        return table().at(k_unknownClipFormat);
    }
}

QPixmap renderGlyph(char16_t codePoint, QColor colour, bool padded)
{
    QPixmap pixmap(kGlyphSize, kGlyphSize);
    pixmap.fill(Qt::transparent);
    QRect area = pixmap.rect();
    if (padded) {
        // Leaves 256 - 2 * 25 = 206 pixels a side.
        area.adjust(kPadding, kPadding, -kPadding, -kPadding);
    }
    QPainter painter(&pixmap);
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    painter.setBackgroundMode(Qt::TransparentMode);
    // Has to come before the font lookup below, which finds the family only once it is registered.
    registerIconFontOnce();

    const int w = area.width();
    const int h = area.height();
    const QString text{QChar(codePoint)};
    QFont font = QFontDatabase::font(QStringLiteral("icomoon"), QStringLiteral("Regular"), scaledFontSize(w));
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(text);
    const int height = metrics.height();
    // The glyph is measured at a first size taken from the width, then shrunk once if it
    // overflows. As the area is square, w * h / advance is the width scaled by w / advance: 256
    // pixels with an advance of 320 give 65536 / 320 = 204. The height is looked at only when the
    // width fits.
    if (advance >= 1 && advance > w) {
        font.setPointSize(scaledFontSize(w * h / advance));
    } else if (height >= 1 && height > h) {
        font.setPointSize(scaledFontSize(w * h / height));
    }
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.drawText(area, Qt::AlignCenter, text);
    // Painting must be over before the pixmap leaves the function, since the painter is still
    // alive at the return.
    painter.end();
    return pixmap;
}

QIcon glyphIcon(char16_t codePoint, QColor colour, bool padded, bool allStates)
{
    QIcon icon;
    icon.addPixmap(renderGlyph(codePoint, colour, padded), QIcon::Normal, QIcon::Off);
    if (!allStates) {
        return icon;
    }
    QColor disabled = colour;
    disabled.setAlphaF(0.5);
    // Colours for kStates[1] onwards, hence the i - 1 below: checked is blue, active keeps the
    // given colour, and the last two are the disabled pair. The given colour's own alpha is
    // replaced by one half in the disabled pixmap.
    const QColor colours[] = {StyleColors::kBlue, colour, StyleColors::kDefault, StyleColors::kBlue,
        StyleColors::kDefault, disabled, withAlpha(StyleColors::kBlue, 127)};
    for (std::size_t i = 1; i < std::size(kStates); ++i) {
        icon.addPixmap(renderGlyph(codePoint, colours[i - 1], padded), kStates[i].mode, kStates[i].state);
    }
    return icon;
}

QIcon stateGlyphIcon(char16_t codePoint, bool padded)
{
    // One colour per kStates entry in the same order, starting with Normal Off. Alpha 127 of 255
    // dims the two disabled ones to about half.
    const QColor colours[]
        = {StyleColors::kWhite, StyleColors::kBlue, StyleColors::kWhite, StyleColors::kDefault, StyleColors::kBlue,
            StyleColors::kDefault, withAlpha(StyleColors::kTipText, 127), withAlpha(StyleColors::kBlue, 127)};
    QIcon icon;
    for (std::size_t i = 0; i < std::size(kStates); ++i) {
        icon.addPixmap(renderGlyph(codePoint, colours[i], padded), kStates[i].mode, kStates[i].state);
    }
    return icon;
}

QIcon labelGlyphIcon(char16_t codePoint, bool padded)
{
    QIcon icon;
    // With a single pixmap stored, QIcon derives the other modes from it when they are asked for.
    icon.addPixmap(renderGlyph(codePoint, StyleColors::kSecondary, padded), QIcon::Normal, QIcon::Off);
    return icon;
}

int tableBuildCount()
{
    return gBuildCount.load();
}

} // namespace Icons
