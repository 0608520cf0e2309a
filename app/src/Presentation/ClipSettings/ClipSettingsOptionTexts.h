#pragma once

#include "Presentation/ClipSettings/ClipEnums.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <utility>

// The fixed item texts and option lists of the clip settings combo boxes. Texts are untranslated; the
// view translates them in the "ClipSettingsView" context. NOVALUE has no entry, so looking it up gives
// an empty text. Built at static initialisation and never changed, so any thread may read them.
struct ClipSettingsOptionTexts {
    static const QMap<ClipEnums::Orientation, QString> orientationTexts;
    static const QMap<ClipEnums::Tonra, QString> tonraTexts;
    static const QMap<ClipEnums::Debayer, QString> debayerTexts;
    static const QMap<ClipEnums::InputBinning, QString> inputBinningTexts;
    static const QMap<ClipEnums::ProxyMode, QString> proxyModeTexts;
    static const QMap<ClipEnums::FitAspect, QString> fitAspectTexts;
    static const QMap<ClipEnums::OutputResolution, QString> outputResolutionTexts;
    // The order of the output resolution box: "As Input" first, "Custom" last.
    static const QList<ClipEnums::OutputResolution> outputResolutionOrder;
    // Squeeze factor and its text; a factor below 1 is a vertical squeeze ("v" texts). The factors
    // are exact single-precision values, since items are selected by comparing them.
    static const QList<std::pair<float, QString>> lensSqueezeOptions;
    // The input crops offered ahead of the clip's own crop models.
    static const QSet<QString> defaultInputCropOptions;
};

// A setting's value as text for messages: anything convertible to a string as that string, engaged
// float optionals with one decimal when whole and two otherwise, int optionals as integers, empty
// optionals as "nullopt", anything else as "(unprintable type)".
QString propertyValueText(const QVariant& value);
