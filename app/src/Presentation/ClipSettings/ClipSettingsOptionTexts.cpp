/*
 * Supplies the texts shown for the clip settings' choices and turns property values into readable
 * text. The maps go from an enumerator to its label and have no entry for NOVALUE, so a look-up of
 * a setting that is not offered finds nothing. Where the display order matters beyond the
 * enumerators' numeric order, a separate list gives it. The tables are filled during static
 * initialisation, so static initialisers in other source files must not read them.
 */
#include "Presentation/ClipSettings/ClipSettingsOptionTexts.h"

#include <QMetaType>

#include <cmath>
#include <optional>

using Orientation = ClipEnums::Orientation;
using Tonra = ClipEnums::Tonra;
using Debayer = ClipEnums::Debayer;
using InputBinning = ClipEnums::InputBinning;
using ProxyMode = ClipEnums::ProxyMode;
using FitAspect = ClipEnums::FitAspect;
using OutputResolution = ClipEnums::OutputResolution;

// Flipping both ways equals a turn by 180 degrees, hence the combined label for ROTATE180.
const QMap<Orientation, QString> ClipSettingsOptionTexts::orientationTexts = {
    {Orientation::NORMAL, QStringLiteral("Off")},
    {Orientation::VFLIP, QStringLiteral("Vertical")},
    {Orientation::HFLIP, QStringLiteral("Horizontal")},
    {Orientation::ROTATE180, QStringLiteral("Vertical + Horizontal")},
};

const QMap<Tonra, QString> ClipSettingsOptionTexts::tonraTexts = {
    {Tonra::TONRA3, QStringLiteral("Tonra3/Gamvo3")},
    {Tonra::TONRA4, QStringLiteral("Tonra4/Gamvo4")},
};

const QMap<Debayer, QString> ClipSettingsOptionTexts::debayerTexts = {
    {Debayer::VQD5HW, QStringLiteral("VQD-5 HW")},
    {Debayer::VQD5SW, QStringLiteral("VQD-5 SW")},
    {Debayer::VQD7HW, QStringLiteral("VQD-7 HW")},
    {Debayer::VQD7SW, QStringLiteral("VQD-7 SW")},
    {Debayer::PROXY4X4, QStringLiteral("Proxy 4x4")},
};

const QMap<InputBinning, QString> ClipSettingsOptionTexts::inputBinningTexts = {
    {InputBinning::OFF, QStringLiteral("Off")},
    {InputBinning::TWO_X_TWO, QStringLiteral("Bin 2x2")},
    {InputBinning::FOUR_X_FOUR, QStringLiteral("Bin 4x4")},
};

// OFF has a label while NOVALUE has none, which keeps switched off apart from not offered.
const QMap<ProxyMode, QString> ClipSettingsOptionTexts::proxyModeTexts = {
    {ProxyMode::OFF, QStringLiteral("Off")},
    {ProxyMode::ON, QStringLiteral("On")},
};

const QMap<FitAspect, QString> ClipSettingsOptionTexts::fitAspectTexts = {
    {FitAspect::CROP, QStringLiteral("Cropped")},
    {FitAspect::BOX, QStringLiteral("Boxed")},
};

// The closing number is width / height to two decimals, as ClipSettingsModel::aspectRatio gives
// it: 1998 / 1080 is 1.85. Keep it in step when adding a size.
const QMap<OutputResolution, QString> ClipSettingsOptionTexts::outputResolutionTexts = {
    {OutputResolution::RES_1920x1080, QStringLiteral("1920 x 1080 HD 1.78")},
    {OutputResolution::RES_1998x1080, QStringLiteral("1998 x 1080 DCI 1.85")},
    {OutputResolution::RES_2048x858, QStringLiteral("2048 x 858 DCI 2.39")},
    {OutputResolution::RES_2048x1152, QStringLiteral("2048 x 1152 2K 1.78")},
    {OutputResolution::RES_3840x2160, QStringLiteral("3840 x 2160 UHD 1.78")},
    {OutputResolution::RES_3996x2160, QStringLiteral("3996 x 2160 DCI 1.85")},
    {OutputResolution::RES_4096x1716, QStringLiteral("4096 x 1716 DCI 2.39")},
    {OutputResolution::AS_INPUT, QStringLiteral("As Input")},
    {OutputResolution::CUSTOM, QStringLiteral("Custom")},
};

// QMap iterates by enumerator value, which would put AS_INPUT (8) after the fixed sizes; this list
// puts it first. A new resolution needs an entry both here and in the map above.
const QList<OutputResolution> ClipSettingsOptionTexts::outputResolutionOrder = {
    OutputResolution::AS_INPUT,
    OutputResolution::RES_1920x1080,
    OutputResolution::RES_1998x1080,
    OutputResolution::RES_2048x858,
    OutputResolution::RES_2048x1152,
    OutputResolution::RES_3840x2160,
    OutputResolution::RES_3996x2160,
    OutputResolution::RES_4096x1716,
    OutputResolution::CUSTOM,
};

// Pairs each factor with its label, in display order. Labels are shortened, so match on the
// factor: 4/3 is 1.3333, not 1.33. Labels starting with v belong to the reciprocals: v1.3 is 1 /
// 1.3 = 0.7692, v1.33 is 0.75 and v1.5 is 0.6667.
const QList<std::pair<float, QString>> ClipSettingsOptionTexts::lensSqueezeOptions = {
    {1.0f, QStringLiteral("1.0")},
    {1.25f, QStringLiteral("1.25")},
    {1.3f, QStringLiteral("1.3")},
    {4.0f / 3.0f, QStringLiteral("1.33")},
    {1.5f, QStringLiteral("1.5")},
    {1.65f, QStringLiteral("1.65")},
    {1.8f, QStringLiteral("1.8")},
    {1.85f, QStringLiteral("1.85")},
    {2.0f, QStringLiteral("2.0")},
    {static_cast<float>(1.0 / 1.3), QStringLiteral("v1.3")},
    {3.0f / 4.0f, QStringLiteral("v1.33")},
    {2.0f / 3.0f, QStringLiteral("v1.5")},
};

const QSet<QString> ClipSettingsOptionTexts::defaultInputCropOptions = {QStringLiteral("Native")};

namespace {

QString floatText(float value)
{
    const float whole = std::trunc(value);
    // A relative test that forgives float rounding, with the same formula as Qt's qFuzzyCompare
    // for floats. 2.0 differs from its whole part by 0 and prints as "2.0"; for 1.25 the scaled
    // difference 25000 exceeds 1, so it prints as "1.25", and 1.3 as "1.30".
    const bool isWhole = std::fabs(value - whole) * 100000.0f <= std::fmin(std::fabs(value), std::fabs(whole));
    return QString::number(static_cast<double>(value), 'f', isWhole ? 1 : 2);
}

} // namespace

QString propertyValueText(const QVariant& value)
{
    const QMetaType type = value.metaType();
    // Takes numbers, strings and the Q_ENUM enumerations, which convert to their enumerator's
    // name, such as VFLIP. The optionals need the branches below.
    if (QMetaType::canConvert(type, QMetaType::fromType<QString>())) {
        return value.toString();
    }
    if (type == QMetaType::fromType<std::optional<float>>()) {
        const auto number = value.value<std::optional<float>>();
        // An empty optional prints as nullopt, so it cannot be mistaken for 0.
        return number ? floatText(*number) : QStringLiteral("nullopt");
    }
    if (type == QMetaType::fromType<std::optional<int>>()) {
        const auto number = value.value<std::optional<int>>();
        return number ? QString::number(*number) : QStringLiteral("nullopt");
    }
    // Reached by types with neither a string conversion nor a branch above, such as QSize; a fixed
    // text keeps the result from being empty.
    return QStringLiteral("(unprintable type)");
}
