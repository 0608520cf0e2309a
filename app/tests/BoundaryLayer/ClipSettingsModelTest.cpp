/*
 * Pins down the contract of the settings model and its constraints: property and signal names in
 * their order, default values, and when a change is announced. A helper spies on the signals of an
 * object through Qt's meta-object system, so the tests can require that exactly the expected
 * signals fired and no others. Setters must stay silent when the value is unchanged. Other tests
 * cover the side effects of setting a crop size, the rounding of aspect ratios, and what copying
 * leaves out.
 */
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QVariant>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Spies on every signal an object's own class declares.
class AllSignals {
public:
    explicit AllSignals(const QObject* object)
    {
        const QMetaObject* meta = object->metaObject();
        // Starting at methodOffset leaves out the signals inherited from QObject. Spies are stored
        // by name alone, so of two overloads just the later one would be kept.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                mSpies[method.name().toStdString()] = std::make_unique<QSignalSpy>(object, method);
        }
    }

    // Signal name to emission count, only those that fired.
    std::map<std::string, int> counts() const
    {
        std::map<std::string, int> fired;
        for (const auto& [name, spy] : mSpies) {
            if (spy->count() > 0)
                fired[name] = int(spy->count());
        }
        return fired;
    }
    // The argument of the one emission of a signal.
    QVariant argument(const std::string& name) const
    {
        const QSignalSpy& spy = *mSpies.at(name);
        return spy.count() == 1 ? spy.at(0).at(0) : QVariant();
    }

private:
    std::map<std::string, std::unique_ptr<QSignalSpy>> mSpies;
};

// Lists the properties the class itself declares, in declaration order and without QObject's
// objectName.
std::vector<std::string> propertyNames(const QMetaObject& meta)
{
    std::vector<std::string> names;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        names.push_back(meta.property(i).name());
    return names;
}

std::vector<std::string> signalNames(const QMetaObject& meta)
{
    std::vector<std::string> names;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            names.push_back(meta.method(i).name().toStdString());
    }
    return names;
}

TEST(ClipSettingsModel, PropertiesAndSignalsInContractOrder)
{
    // The two orders differ: proxyMode sits in the middle of the properties, but its signal comes
    // last. nativeSize has no signal, so 24 properties face 23 signals.
    EXPECT_EQ(propertyNames(ClipSettingsModel::staticMetaObject),
        (std::vector<std::string>{"tonra", "exposure", "whiteBalance", "tint", "orientation", "noiseReduction",
            "uvnr", "inputBinning", "proxyMode", "debayer", "fineTuneRed", "fineTuneGreen", "fineTuneBlue",
            "inputCrop", "cropSize", "cropOffset", "cropAspectRatio", "outputSize", "outputAspectRatio",
            "lensSqueeze", "fitAspect", "sharpness", "detail", "nativeSize"}));
    EXPECT_EQ(signalNames(ClipSettingsModel::staticMetaObject),
        (std::vector<std::string>{"tonraChanged", "exposureChanged", "whiteBalanceChanged", "tintChanged",
            "orientationChanged", "noiseReductionChanged", "uvnrChanged", "inputBinningChanged", "debayerChanged",
            "fineTuneRedChanged", "fineTuneGreenChanged", "fineTuneBlueChanged", "inputCropChanged",
            "cropSizeChanged", "cropOffsetChanged", "cropAspectRatioChanged", "sharpnessChanged", "detailChanged",
            "outputSizeChanged", "outputAspectRatioChanged", "lensSqueezeChanged", "fitAspectChanged",
            "proxyModeChanged"}));
    // Read-only: the two ratios and the native size.
    const QMetaObject& meta = ClipSettingsModel::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const std::string name = meta.property(i).name();
        const bool readOnly = name == "cropAspectRatio" || name == "outputAspectRatio" || name == "nativeSize";
        EXPECT_EQ(meta.property(i).isWritable(), !readOnly) << name;
        // A change of nativeSize is not announced, so a QML binding to it would not update by
        // itself.
        EXPECT_EQ(meta.property(i).hasNotifySignal(), name != "nativeSize") << name;
    }
}

TEST(ClipSettingsConstraints, PropertiesAndSignalsInContractOrder)
{
    const std::vector<std::string> properties{"minCropSize", "maxCropSize", "minCropOffset", "maxCropOffset",
        "minOutputSize", "maxOutputSize", "uvnrRange", "sharpnessRange", "detailRange", "exposureRange",
        "whiteBalanceRange", "tintRange", "tonraOptions", "debayerOptions", "inputBinningOptions",
        "fineTuningRedRange", "fineTuningGreenRange", "fineTuningBlueRange"};
    EXPECT_EQ(propertyNames(ClipSettingsConstraints::staticMetaObject), properties);
    std::vector<std::string> expectedSignals;
    // The expected signals follow the property order with one addition: the proxy mode options
    // have a signal but are no property. Their signal comes just before the first fine tuning
    // range, which gives 19 signals for 18 properties.
    for (const std::string& name : properties) {
        if (name == "fineTuningRedRange")
            expectedSignals.push_back("proxyModeOptionsChanged");
        expectedSignals.push_back(name + "Changed");
    }
    EXPECT_EQ(signalNames(ClipSettingsConstraints::staticMetaObject), expectedSignals);
}

// The native size is unknown (-1 x -1) until a crop size is set, although the crop size itself
// already reads 1920 x 1080.
TEST(ClipSettingsModel, FreshModelHoldsThePlaceholders)
{
    const ClipSettingsModel model;
    EXPECT_EQ(model.cropAspectRatio(), 1.78);
    EXPECT_EQ(model.outputAspectRatio(), 1.78);
    EXPECT_EQ(model.nativeSize(), QSize(-1, -1));
    EXPECT_EQ(model.exposure(), std::optional<int>(800));
    EXPECT_EQ(model.whiteBalance(), std::optional<int>(6900));
    EXPECT_EQ(model.tint(), std::optional<float>(2.0f));
    EXPECT_EQ(model.orientation(), ClipEnums::Orientation::NORMAL);
    EXPECT_EQ(model.inputCrop(), QStringLiteral("Native"));
    EXPECT_EQ(model.cropSize(), QSize(1920, 1080));
    EXPECT_EQ(model.lensSqueezeCorrection(), 1.0f);
    EXPECT_FALSE(model.uvnr().has_value());
    EXPECT_EQ(model.debayer(), ClipEnums::Debayer::NOVALUE);
}

TEST(ClipSettingsModel, FirstCropSizeFixesTheNativeSizeEvenWhenEqual)
{
    ClipSettingsModel model;
    const AllSignals spies(&model);
    // Equal to the default crop, so no signal fires, yet the native size has to be recorded. The
    // setter must therefore do that before it returns early for an unchanged value.
    model.setCropSize(QSize(1920, 1080));
    EXPECT_EQ(model.nativeSize(), QSize(1920, 1080));
    EXPECT_TRUE(spies.counts().empty());

    // Later crop sizes change the crop and leave the native size at the first one.
    model.setCropSize(QSize(4096, 2160));
    EXPECT_EQ(model.nativeSize(), QSize(1920, 1080));
    EXPECT_EQ(model.cropSize(), QSize(4096, 2160));
}

// A listener to the size signal is called before the ratio signal goes out. A height of 0 gives a
// ratio of 0.0 instead of a division by zero, and since the default was 1.78 this counts as a
// change.
TEST(ClipSettingsModel, CropSizeAnnouncesTheSizeThenTheRatio)
{
    ClipSettingsModel model;
    std::vector<std::string> order;
    QObject::connect(&model, &ClipSettingsModel::cropSizeChanged, [&](const QSize& size) {
        EXPECT_EQ(size, QSize(2048, 0));
        order.push_back("size");
    });
    QObject::connect(&model, &ClipSettingsModel::cropAspectRatioChanged, [&](double ratio) {
        EXPECT_EQ(ratio, 0.0);
        order.push_back("ratio");
    });
    model.setCropSize(QSize(2048, 0));
    EXPECT_EQ(order, (std::vector<std::string>{"size", "ratio"}));
    EXPECT_EQ(model.cropAspectRatio(), 0.0);
}

TEST(ClipSettingsModel, AspectRatioRoundsToTwoDecimals)
{
    struct Case {
        QSize size;
        double ratio;
    };
    // 1920 / 1080 = 1.7778 becomes 1.78. The 1 x 8 case sits exactly on a half, 0.125, and must
    // round up to 0.13. A height of zero or less gives 0.0, also for -1 x -1, where a plain
    // division would give 1.
    const std::vector<Case> cases{{{1920, 1080}, 1.78}, {{4096, 2160}, 1.9}, {{2048, 858}, 2.39},
        {{1000, 800}, 1.25}, {{1, 8}, 0.13}, {{100, 0}, 0.0}, {{100, -5}, 0.0}, {{-1, -1}, 0.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ClipSettingsModel::aspectRatio(c.size), c.ratio) << c.size.width() << "x" << c.size.height();
    }
    ClipSettingsModel model;
    const AllSignals spies(&model);
    // Both the size and the rounded ratio differ from the defaults, so one call fires two signals.
    model.setOutputSize(QSize(2048, 858));
    EXPECT_EQ(spies.counts(), (std::map<std::string, int>{{"outputSizeChanged", 1}, {"outputAspectRatioChanged", 1}}));
    EXPECT_EQ(spies.argument("outputAspectRatioChanged"), QVariant(2.39));
}

// An empty optional is a value of its own: going from 800 to empty is a change, and setting empty
// again is not.
TEST(ClipSettingsModel, OptionalsDifferFromEmptyAndEmitOnce)
{
    ClipSettingsModel model;
    const AllSignals spies(&model);
    model.setExposure(std::nullopt);
    model.setExposure(std::nullopt);
    EXPECT_EQ(spies.counts(), (std::map<std::string, int>{{"exposureChanged", 1}}));
    // The signal must carry an empty optional. An invalid QVariant, which argument() returns for a
    // wrong count, would not match it.
    EXPECT_EQ(spies.argument("exposureChanged"), QVariant::fromValue(std::optional<int>()));
    EXPECT_FALSE(model.exposure().has_value());

    model.setUvnr(0.5f);
    model.setUvnr(0.5f);
    // The closest larger float already counts as a change, so the setter compares exactly. The
    // constraints' float ranges do it differently and tolerate tiny differences.
    model.setUvnr(std::nextafter(0.5f, 1.0f));
    EXPECT_EQ(spies.counts().at("uvnrChanged"), 2);
}

TEST(ClipSettingsModel, EveryWritablePropertyEmitsOnlyOnChange)
{
    struct Case {
        const char* property;
        QVariant value;
    };
    // Values have to differ from the defaults, or no signal would fire. Of the writable
    // properties, cropSize and outputSize are missing because they also announce a ratio, and the
    // check below expects a single signal.
    const std::vector<Case> cases{
        {"tonra", QVariant::fromValue(ClipEnums::Tonra::TONRA4)},
        {"exposure", QVariant::fromValue(std::optional<int>(1600))},
        {"whiteBalance", QVariant::fromValue(std::optional<int>(5600))},
        {"tint", QVariant::fromValue(std::optional<float>(-1.5f))},
        {"orientation", QVariant::fromValue(ClipEnums::Orientation::ROTATE180)},
        {"noiseReduction", QVariant::fromValue(std::optional<bool>(false))},
        {"uvnr", QVariant::fromValue(std::optional<float>(0.25f))},
        {"inputBinning", QVariant::fromValue(ClipEnums::InputBinning::TWO_X_TWO)},
        {"proxyMode", QVariant::fromValue(ClipEnums::ProxyMode::ON)},
        {"debayer", QVariant::fromValue(ClipEnums::Debayer::VQD7SW)},
        {"fineTuneRed", QVariant::fromValue(std::optional<int>(3))},
        {"fineTuneGreen", QVariant::fromValue(std::optional<int>(4))},
        {"fineTuneBlue", QVariant::fromValue(std::optional<int>(5))},
        {"inputCrop", QVariant(QStringLiteral("Ultra wide"))},
        {"cropOffset", QVariant(QPoint(16, 8))},
        {"lensSqueeze", QVariant::fromValue(std::optional<float>(1.33f))},
        {"fitAspect", QVariant::fromValue(ClipEnums::FitAspect::BOX)},
        {"sharpness", QVariant::fromValue(std::optional<float>(0.1f))},
        {"detail", QVariant::fromValue(std::optional<float>(0.2f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // A fresh model per case, so no earlier change shows up in the counts.
        ClipSettingsModel model;
        const AllSignals spies(&model);
        ASSERT_TRUE(model.setProperty(c.property, c.value));
        ASSERT_TRUE(model.setProperty(c.property, c.value));
        // Relies on the naming rule that the signal is the property name plus "Changed". A new
        // writable property has to follow it to fit into this table.
        const std::string signal = std::string(c.property) + "Changed";
        EXPECT_EQ(spies.counts(), (std::map<std::string, int>{{signal, 1}}));
        EXPECT_EQ(spies.argument(signal), c.value);
        EXPECT_EQ(model.property(c.property), c.value);
    }
}

TEST(ClipSettingsModel, CopyToGivesTheTargetTheSourceCropAsNativeSize)
{
    ClipSettingsModel source;
    // Two calls, so that the source's native size (4096 x 2160) differs from its crop (2048 x
    // 1080) and the test can tell which of them reaches the target.
    source.setCropSize(QSize(4096, 2160));
    source.setCropSize(QSize(2048, 1080));
    source.setDebayer(ClipEnums::Debayer::VQD5SW);
    source.setExposure(std::nullopt);
    source.setLensSqueezeCorrection(1.25f);

    ClipSettingsModel target;
    const AllSignals spies(&target);
    // On the fresh target the copied crop is the first crop size set, so it becomes the native
    // size as well. The source's own native size is not passed on, nor is its lens squeeze
    // correction of 1.25.
    source.copyTo(&target);
    EXPECT_EQ(target.nativeSize(), QSize(2048, 1080));
    EXPECT_EQ(target.cropSize(), QSize(2048, 1080));
    EXPECT_EQ(target.lensSqueezeCorrection(), 1.0f);
    EXPECT_EQ(target.debayer(), ClipEnums::Debayer::VQD5SW);
    EXPECT_FALSE(target.exposure().has_value());
    // The copy announces just what differs from the target's defaults. The ratio is among them
    // because 2048 / 1080 rounds to 1.9 instead of 1.78.
    EXPECT_EQ(spies.counts(), (std::map<std::string, int>{{"cropSizeChanged", 1}, {"cropAspectRatioChanged", 1},
                                  {"debayerChanged", 1}, {"exposureChanged", 1}}));
}

// A range of -1 to -1 means that no limit is known yet. Offsets start at 0, 0 instead, and the
// option lists are empty.
TEST(ClipSettingsConstraints, FreshConstraintsKnowNoRange)
{
    const ClipSettingsConstraints constraints;
    EXPECT_EQ(constraints.minCropSize(), QSize(-1, -1));
    EXPECT_EQ(constraints.maxOutputSize(), QSize(-1, -1));
    EXPECT_EQ(constraints.maxCropOffset(), QPoint(0, 0));
    EXPECT_EQ(constraints.uvnrRange(), QSizeF(-1.0, -1.0));
    EXPECT_EQ(constraints.fineTuningBlueRange(), QSize(-1, -1));
    EXPECT_TRUE(constraints.tonraOptions().isEmpty());
    EXPECT_TRUE(constraints.proxyModeOptions().isEmpty());
}

TEST(ClipSettingsConstraints, FloatRangesCompareFuzzily)
{
    struct Case {
        QSizeF from;
        QSizeF to;
        bool emits;
    };
    // Away from zero the tolerance is relative, about 1e-12: a factor of 1 + 1e-13 is ignored and
    // 1 + 1e-11 is a change. At zero it has to be absolute, since a relative test would see any
    // nonzero value as different; 5e-13 is ignored and 2e-12 is not.
    const std::vector<Case> cases{
        {{0.0, 1.0}, {0.0, 1.0 + 1e-14}, false},
        {{0.0, 1.0}, {5e-13, 1.0}, false},
        {{0.0, 1.0}, {2e-12, 1.0}, true},
        {{0.5, 2.0}, {0.5 * (1 + 1e-13), 2.0}, false},
        {{0.5, 2.0}, {0.5 * (1 + 1e-11), 2.0}, true},
        {{0.5, 2.0}, {0.5, 2.5}, true},
    };
    for (const Case& c : cases) {
        ClipSettingsConstraints constraints;
        // Sets the starting range before the spies exist, so the step away from the -1 placeholder
        // is not counted.
        constraints.setUvnrRange(c.from);
        const AllSignals spies(&constraints);
        constraints.setUvnrRange(c.to);
        EXPECT_EQ(spies.counts().size(), c.emits ? 1u : 0u) << c.to.width() << " " << c.to.height();
    }
}

// The same options in another order count as a change, because the order of the list is part of
// its value.
TEST(ClipSettingsConstraints, OptionListsCompareInOrder)
{
    ClipSettingsConstraints constraints;
    constraints.setDebayerOptions({ClipEnums::Debayer::VQD5HW, ClipEnums::Debayer::VQD5SW});
    const AllSignals spies(&constraints);
    constraints.setDebayerOptions({ClipEnums::Debayer::VQD5HW, ClipEnums::Debayer::VQD5SW});
    EXPECT_TRUE(spies.counts().empty());
    constraints.setDebayerOptions({ClipEnums::Debayer::VQD5SW, ClipEnums::Debayer::VQD5HW});
    EXPECT_EQ(spies.counts(), (std::map<std::string, int>{{"debayerOptionsChanged", 1}}));
    constraints.setProxyModeOptions({ClipEnums::ProxyMode::OFF});
    constraints.setProxyModeOptions({ClipEnums::ProxyMode::OFF});
    EXPECT_EQ(spies.counts().at("proxyModeOptionsChanged"), 1);
}

// copyTo skips the proxy mode options, which are also no property of the class. Code that needs
// them in the target has to set them separately.
TEST(ClipSettingsConstraints, CopyToLeavesTheProxyModeOptions)
{
    ClipSettingsConstraints source;
    source.setMaxOutputSize(QSize(8192, 4320));
    source.setTintRange(QSizeF(-10.0, 10.0));
    source.setTonraOptions({ClipEnums::Tonra::TONRA3, ClipEnums::Tonra::NOVALUE});
    source.setProxyModeOptions({ClipEnums::ProxyMode::OFF, ClipEnums::ProxyMode::ON});
    ClipSettingsConstraints target;
    source.copyTo(&target);
    EXPECT_EQ(target.maxOutputSize(), QSize(8192, 4320));
    EXPECT_EQ(target.tintRange(), QSizeF(-10.0, 10.0));
    // Order and the NOVALUE entry must survive the copy; the list is neither sorted nor filtered.
    EXPECT_EQ(target.tonraOptions(), (QList<ClipEnums::Tonra>{ClipEnums::Tonra::TONRA3, ClipEnums::Tonra::NOVALUE}));
    EXPECT_TRUE(target.proxyModeOptions().isEmpty());
}

} // namespace
