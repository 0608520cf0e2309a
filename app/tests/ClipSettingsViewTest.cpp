/*
 * A clip settings view is shown in a real window, fed through its setters and operated with
 * simulated clicks and keys, while signal spies record what it reports. Widgets are found by
 * object name and captions by their text. The tests fix three rules: a setting without a value
 * hides its row, a user's edit leaves as one signal, and values set by code are not reported,
 * apart from refills of the fit aspect and lens squeeze lists. Ranges and option lists are set
 * before the values that depend on them.
 */
#include "QtPrinters.h"
#include "StyleSupport.h"

#include "Presentation/ClipSettings/ClipSettingsMetaTypes.h"
#include "Presentation/ClipSettings/ClipSettingsOptionTexts.h"
#include "Presentation/ClipSettings/ClipSettingsView.h"
#include "Utils/EnhancedDoubleSlider.h"
#include "Utils/EnhancedSlider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Texts = ClipSettingsOptionTexts;

class ClipSettingsViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // QSignalSpy keeps signal arguments as QVariant, which needs the enum types known to Qt's
        // meta-type system, so they are registered before any signal is watched.
        ClipSettingsMetaTypes::registerAll();
        view.resize(400, 900);
        view.show();
        // Waits until the window system has shown the window, as the tests go on to send it mouse
        // and key events; a failure here ends the test before its body runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Gives null when the name or the widget type does not match.
    template <typename T> T* child(const char* name) const { return view.findChild<T*>(QLatin1String(name)); }

    // The caption label with this text (the first one: "Size", "Width", "Height" occur twice).
    QLabel* captionLabel(const QString& text) const
    {
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text() == text) {
                return label;
            }
        }
        return nullptr;
    }

    // Asks whether the widget and its parents up to the view are not hidden, whatever the state of
    // the window itself. Null counts as not shown, so a caption that cannot be found needs no
    // check of its own.
    bool shown(QWidget* widget) const { return widget != nullptr && widget->isVisibleTo(&view); }

    // Lists the rows in display order, disabled headers included. The combo must exist under the
    // given name.
    QStringList itemTexts(const char* comboName) const
    {
        QStringList texts;
        auto* combo = child<QComboBox>(comboName);
        for (int row = 0; row < combo->count(); ++row) {
            texts << combo->itemText(row);
        }
        return texts;
    }

    // Members are initialised in declaration order, so this comma expression creates the
    // application before the view is constructed. Placed below the view it would run too late,
    // since a QWidget needs a QApplication.
    const bool mApplicationReady = (ensureStyledApplication(), true);
    ClipSettingsView view;
};

TEST_F(ClipSettingsViewTest, FourteenResetButtonsAndTheirKeys)
{
    const QStringList keys = {"exposure", "whiteBalance", "tint", "tonra", "debayer", "fineTuneRed", "fineTuneGreen",
        "fineTuneBlue", "noiseReduction", "uvnr", "sharpness", "detail", "orientation", "lensSqueeze"};
    // Equal counts mean that the view has no tool button besides these reset buttons; a new one of
    // any kind has to be reflected here.
    EXPECT_EQ(view.findChildren<QToolButton*>().size(), keys.size());
    for (const QString& key : keys) {
        auto* button = view.findChild<QToolButton*>(QStringLiteral("resetButton_") + key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        EXPECT_EQ(button->toolTip(), "Reset");
    }

    QSignalSpy resets(&view, &ClipSettingsView::resetSettingClicked);
    QTest::mouseClick(child<QToolButton>("resetButton_fineTuneGreen"), Qt::LeftButton);
    ASSERT_EQ(resets.size(), 1);
    EXPECT_EQ(resets.at(0).at(0).toString(), "fineTuneGreen");

    // The set names the buttons to enable and all others are disabled, so an empty set turns every
    // one off. In the next call "cropSize" has no button and is passed over.
    view.setResetButtonsEnabled({});
    for (const QString& key : keys) {
        EXPECT_FALSE(view.findChild<QToolButton*>(QStringLiteral("resetButton_") + key)->isEnabled());
    }
    view.setResetButtonsEnabled({"cropSize", "exposure", "fineTuneGreen"});
    for (const QString& key : keys) {
        EXPECT_EQ(view.findChild<QToolButton*>(QStringLiteral("resetButton_") + key)->isEnabled(),
            key == "exposure" || key == "fineTuneGreen")
            << key.toStdString();
    }
}

TEST_F(ClipSettingsViewTest, ValueSettersShowAndHideTheirGroups)
{
    // An empty optional hides the slider, its caption and its reset button together; a value
    // brings them back.
    view.setExposure(std::nullopt);
    EXPECT_FALSE(shown(child<EnhancedSlider>("ExposureSlider")));
    EXPECT_FALSE(shown(captionLabel("Exposure Index")));
    EXPECT_FALSE(shown(child<QToolButton>("resetButton_exposure")));
    // The range is set first, because the slider cuts values to it: 1600 lies within 160 to 6400
    // and is kept.
    view.setExposureRange(160, 6400);
    view.setExposure(1600);
    EXPECT_TRUE(shown(child<EnhancedSlider>("ExposureSlider")));
    EXPECT_TRUE(shown(captionLabel("Imaging")));
    EXPECT_EQ(child<EnhancedSlider>("ExposureSlider")->value(), 1600);

    // The fine-tuning rows have group keys of their own.
    view.setFineTuningGreen(std::nullopt);
    EXPECT_FALSE(shown(child<QToolButton>("resetButton_fineTuneGreen")));
    EXPECT_TRUE(shown(child<QToolButton>("resetButton_fineTuneRed")));

    // The binning row stays hidden for both of these values, not just for a missing one.
    for (const auto binning : {ClipEnums::InputBinning::OFF, ClipEnums::InputBinning::TWO_X_TWO}) {
        view.setInputBinning(binning);
        EXPECT_FALSE(shown(child<QComboBox>("InputBinningCombo")));
        EXPECT_FALSE(shown(captionLabel("Input Binning")));
    }

    // QSize(-1, -1) is invalid in Qt's sense and hides the row, while 0 x 0 is a valid size and is
    // shown as "0".
    view.setCropSize(QSize(-1, -1));
    EXPECT_FALSE(shown(child<QLabel>("InputCropWidthBox")));
    EXPECT_FALSE(shown(captionLabel("Width")));
    view.setCropSize(QSize(0, 0));
    EXPECT_TRUE(shown(child<QLabel>("InputCropWidthBox")));
    EXPECT_EQ(child<QLabel>("InputCropWidthBox")->text(), "0");
    EXPECT_EQ(child<QLabel>("InputCropHeightBox")->text(), "0");

    // QPoint has no invalid value as QSize does, so an empty QVariant stands for no offset, and
    // (0, 0) is a real offset that must be shown.
    view.setCropOffset(QVariant());
    EXPECT_FALSE(shown(child<QLabel>("CropCenterOffsetXBox")));
    EXPECT_FALSE(shown(captionLabel("Left")));
    view.setCropOffset(QPoint(0, 0));
    EXPECT_TRUE(shown(child<QLabel>("CropCenterOffsetYBox")));
    EXPECT_EQ(child<QLabel>("CropCenterOffsetXBox")->text(), "0");

    // For the enum settings NOVALUE plays the part of the empty optional. The section caption
    // disappears along with the combo here.
    view.setTonra(ClipEnums::Tonra::NOVALUE);
    EXPECT_FALSE(shown(captionLabel("Raw Processing")));
    EXPECT_FALSE(shown(child<QComboBox>("TonraCombo")));
}

TEST_F(ClipSettingsViewTest, OutputSizeEditableAndSizeInEitherOrder)
{
    // The output width has two widgets, a spin box for editing and a label for reading. The height
    // is checked through a label.
    auto* widthBox = child<QSpinBox>("OutputWidthBox");
    auto* widthLabel = child<QLabel>("OutputWidthLabel");
    // The maximum goes in before the size, since a QSpinBox cuts values to its range; 1920 fits
    // below 8192.
    view.setMaxOutputSize(QSize(8192, 8192));
    view.setOutputSizeEditable(true);
    view.setOutputSize(QSize(1920, 1080));
    EXPECT_TRUE(shown(widthBox));
    EXPECT_TRUE(shown(widthLabel));
    EXPECT_EQ(widthBox->value(), 1920);
    EXPECT_EQ(child<QLabel>("OutputHeightLabel")->text(), "1080");

    // The order of the two setters shows: a size set while editable leaves box and label both
    // visible, and a following setOutputSizeEditable(true) hides the label. Passing false swaps
    // them, so the box goes and the label stays.
    view.setOutputSize(QSize(1920, 1080));
    view.setOutputSizeEditable(true);
    EXPECT_TRUE(shown(widthBox));
    EXPECT_TRUE(widthBox->isEnabled());
    EXPECT_FALSE(shown(widthLabel));

    view.setOutputSizeEditable(false);
    EXPECT_FALSE(shown(widthBox));
    EXPECT_TRUE(shown(widthLabel));

    // An invalid size hides both widgets, whichever of them was in use.
    view.setOutputSize(QSize(-1, -1));
    EXPECT_FALSE(shown(widthBox));
    EXPECT_FALSE(shown(widthLabel));
}

TEST_F(ClipSettingsViewTest, LensSqueezeHeaderSitsBetweenHorizontalAndVertical)
{
    view.setLensSqueezeOptions(Texts::lensSqueezeOptions);
    const QStringList texts = itemTexts("LensSqueezeCombo");
    const auto header = texts.indexOf("Vertical");
    // indexOf gives -1 for a missing text, so this check also keeps the lookup of the row before
    // the header in range.
    ASSERT_GT(header, 0);
    EXPECT_EQ(texts.at(header - 1), "2.0");
    EXPECT_EQ(texts.at(header + 1), "v1.3");
    auto* combo = child<QComboBox>("LensSqueezeCombo");
    // The header is an ordinary row without data and disabled in the item model, which is why it
    // can be neither chosen nor mistaken for a squeeze value.
    EXPECT_FALSE(combo->itemData(static_cast<int>(header)).isValid());
    auto* items = qobject_cast<QStandardItemModel*>(combo->model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(static_cast<int>(header))->isEnabled());

    // The keyboard steps over the header: from "2.0" straight to "v1.3".
    view.setLensSqueeze(2.0);
    QSignalSpy squeezes(&view, &ClipSettingsView::lensSqueezeComboChanged);
    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(squeezes.size(), 1);
    // Vertical squeezes are reported as reciprocals: "v1.3" is 1 / 1.3, about 0.769. The value
    // passes through float, so the expected number is rounded the same way to compare exactly.
    EXPECT_EQ(squeezes.at(0).at(0).toDouble(), static_cast<double>(static_cast<float>(1.0 / 1.3)));

    view.setLensSqueeze(static_cast<double>(4.0f / 3.0f));
    EXPECT_EQ(combo->currentText(), "1.33");
    // A squeeze that is not in the list, such as 1.4, keeps the combo visible with no row
    // selected, whereas 0.0 means no value and hides it with its caption.
    view.setLensSqueeze(1.4);
    EXPECT_TRUE(shown(combo));
    EXPECT_EQ(combo->currentIndex(), -1);
    view.setLensSqueeze(0.0);
    EXPECT_FALSE(shown(combo));
    EXPECT_FALSE(shown(captionLabel("Lens Squeeze")));
}

TEST_F(ClipSettingsViewTest, RefillsThatReportAndRefillsThatDoNot)
{
    view.setFitAspectOptions({ClipEnums::FitAspect::CROP, ClipEnums::FitAspect::BOX});
    view.setFitAspect(ClipEnums::FitAspect::BOX);
    QSignalSpy fits(&view, &ClipSettingsView::fitAspectComboChanged);
    // Refilling with the same options still reports twice: NOVALUE when the list is emptied, then
    // CROP when the first row becomes current. The earlier choice of BOX is not kept, so a caller
    // that wants it must set it again after the refill.
    view.setFitAspectOptions({ClipEnums::FitAspect::CROP, ClipEnums::FitAspect::BOX});
    ASSERT_EQ(fits.size(), 2);
    EXPECT_EQ(fits.at(0).at(0).value<ClipEnums::FitAspect>(), ClipEnums::FitAspect::NOVALUE);
    EXPECT_EQ(fits.at(1).at(0).value<ClipEnums::FitAspect>(), ClipEnums::FitAspect::CROP);

    view.setLensSqueezeOptions(Texts::lensSqueezeOptions);
    QSignalSpy squeezes(&view, &ClipSettingsView::lensSqueezeComboChanged);
    view.setLensSqueezeOptions(Texts::lensSqueezeOptions);
    // The same pattern for the squeeze: 0.0 for the emptied list, then 1.0 for its first row.
    ASSERT_EQ(squeezes.size(), 2);
    EXPECT_EQ(squeezes.at(0).at(0).toDouble(), 0.0);
    EXPECT_EQ(squeezes.at(1).at(0).toDouble(), 1.0);

    QSignalSpy tonras(&view, &ClipSettingsView::tonraComboChanged);
    QSignalSpy debayers(&view, &ClipSettingsView::debayerComboChanged);
    QSignalSpy orientations(&view, &ClipSettingsView::orientationComboChanged);
    QSignalSpy resolutions(&view, &ClipSettingsView::outputResolutionComboChanged);
    QSignalSpy crops(&view, &ClipSettingsView::inputCropComboChanged);
    // The second round refills lists that already have rows, the case in which the two combos
    // above report. These five must stay silent both times.
    for (int round = 0; round < 2; ++round) {
        view.setTonraOptions(Texts::tonraTexts.keys());
        view.setDebayerOptions(Texts::debayerTexts.keys());
        view.setOrientationOptions(Texts::orientationTexts.keys());
        view.setOutputResolutionOptions(Texts::outputResolutionTexts.keys());
        view.setInputCropOptions({"Native", "4K DCI"});
        view.setTonra(ClipEnums::Tonra::TONRA4);
    }
    // Counts cannot be negative, so a sum of zero means that none of the five signals was emitted.
    EXPECT_EQ(tonras.size() + debayers.size() + orientations.size() + resolutions.size() + crops.size(), 0);
    EXPECT_EQ(child<QComboBox>("TonraCombo")->currentText(), "Tonra4/Gamvo4");
    EXPECT_EQ(itemTexts("DebayerCombo"), (QStringList{"VQD-5 HW", "VQD-5 SW", "VQD-7 HW", "VQD-7 SW", "Proxy 4x4"}));
}

TEST_F(ClipSettingsViewTest, OutputResolutionsInDisplayOrderOnce)
{
    // The list is out of order, has CUSTOM twice and contains NOVALUE. The six entries become four
    // rows: duplicates and NOVALUE are dropped and the view's own order applies.
    view.setOutputResolutionOptions({ClipEnums::OutputResolution::CUSTOM, ClipEnums::OutputResolution::RES_3840x2160,
        ClipEnums::OutputResolution::NOVALUE, ClipEnums::OutputResolution::AS_INPUT,
        ClipEnums::OutputResolution::RES_1920x1080, ClipEnums::OutputResolution::CUSTOM});
    EXPECT_EQ(itemTexts("OutputResolutionCombo"),
        (QStringList{"As Input", "1920 x 1080 HD 1.78", "3840 x 2160 UHD 1.78", "Custom"}));
    // Feeding all the options backwards shows that the order of the argument has no influence,
    // with "As Input" first and "Custom" last.
    auto reversed = Texts::outputResolutionTexts.keys();
    std::reverse(reversed.begin(), reversed.end());
    view.setOutputResolutionOptions(reversed);
    const QStringList all = itemTexts("OutputResolutionCombo");
    ASSERT_EQ(all.size(), 9);
    EXPECT_EQ(all.first(), "As Input");
    EXPECT_EQ(all.last(), "Custom");
}

TEST_F(ClipSettingsViewTest, UserEditsLeaveAsOneSignalPerControl)
{
    view.setOutputResolutionOptions(Texts::outputResolutionTexts.keys());
    // The start row is set before the spy exists, so the single signal counted below comes from
    // the key press, which moves one row down.
    view.setOutputResolution(ClipEnums::OutputResolution::AS_INPUT);
    QSignalSpy resolutions(&view, &ClipSettingsView::outputResolutionComboChanged);
    QTest::keyClick(child<QComboBox>("OutputResolutionCombo"), Qt::Key_Down);
    ASSERT_EQ(resolutions.size(), 1);
    EXPECT_EQ(resolutions.at(0).at(0).value<ClipEnums::OutputResolution>(), ClipEnums::OutputResolution::RES_1920x1080);

    view.setInputCropOptions({"Native", "4K DCI"});
    view.setInputCrop("Native");
    QSignalSpy crops(&view, &ClipSettingsView::inputCropComboChanged);
    QTest::keyClick(child<QComboBox>("InputCropCombo"), Qt::Key_Down);
    ASSERT_EQ(crops.size(), 1);
    EXPECT_EQ(crops.at(0).at(0).toString(), "4K DCI");

    view.setExposureRange(160, 6400);
    view.setExposure(800);
    QSignalSpy exposures(&view, &ClipSettingsView::exposureSliderChanged);
    // The number is typed into the spin box inside the slider. Selecting everything first makes
    // the digits replace 800 and not join it.
    auto* spin = child<EnhancedSlider>("ExposureSlider")->findChild<QSpinBox*>();
    spin->selectAll();
    QTest::keyClicks(spin, "1600");
    QTest::keyClick(spin, Qt::Key_Return);
    ASSERT_EQ(exposures.size(), 1);
    EXPECT_EQ(exposures.at(0).at(0).toInt(), 1600);

    view.setNoiseReduction(false);
    QSignalSpy noise(&view, &ClipSettingsView::noiseReductionButtonChanged);
    QTest::keyClick(child<QCheckBox>("NoiseReductionCheckBox"), Qt::Key_Space);
    ASSERT_EQ(noise.size(), 1);
    EXPECT_TRUE(noise.at(0).at(0).toBool());
    // Setting the box back from code is not an edit, so the count stays at one.
    view.setNoiseReduction(false);
    EXPECT_EQ(noise.size(), 1);

    view.setMaxOutputSize(QSize(8192, 8192));
    view.setOutputSize(QSize(1920, 1080));
    // Editable comes after the size, the order that leaves just the spin box visible for typing.
    view.setOutputSizeEditable(true);
    QSignalSpy widths(&view, &ClipSettingsView::outputWidthChanged);
    auto* widthBox = child<QSpinBox>("OutputWidthBox");
    widthBox->selectAll();
    QTest::keyClicks(widthBox, "2048");
    EXPECT_EQ(widths.size(), 0) << "no signal per keystroke";
    QTest::keyClick(widthBox, Qt::Key_Return);
    ASSERT_EQ(widths.size(), 1);
    EXPECT_EQ(widths.at(0).at(0).toInt(), 2048);
}

TEST_F(ClipSettingsViewTest, SlidersClampSilentlyAndRangesNeverReport)
{
    auto* tint = child<EnhancedDoubleSlider>("TintSlider");
    QSignalSpy tints(&view, &ClipSettingsView::tintSliderChanged);
    QSignalSpy exposures(&view, &ClipSettingsView::exposureSliderChanged);
    // The tint is cut twice without a signal: 40 becomes 16 on entry, then the narrower range
    // pulls it down to 2. The exposure likewise drops from 6400 to 3200 when its range shrinks.
    view.setTintRange(-16.0, 16.0);
    view.setTint(40.0f);
    EXPECT_EQ(tint->value(), 16.0);
    view.setTintRange(-2.0, 2.0);
    view.setExposureRange(160, 6400);
    view.setExposure(6400);
    view.setExposureRange(160, 3200);
    EXPECT_EQ(tints.size() + exposures.size(), 0);
    EXPECT_EQ(tint->findChild<QDoubleSpinBox*>()->decimals(), 2);
}

TEST_F(ClipSettingsViewTest, NoClipMessageAndMinimumSize)
{
    // The label is looked up by its default text straight away and the pointer kept, because the
    // text changes in the following steps and a later search would not find it.
    auto* message = [&]() -> QLabel* {
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text() == "No clip selected") {
                return label;
            }
        }
        return nullptr;
    }();
    ASSERT_NE(message, nullptr);
    view.setNoClipMessageVisible(true, "No clip settings are available for this codec.");
    EXPECT_EQ(message->text(), "No clip settings are available for this codec.");
    // The view asks for at least 250 x 200 while the message is shown; once it is hidden the hint
    // is a different one.
    EXPECT_EQ(view.minimumSizeHint(), QSize(250, 200));
    // An empty string restores the default text, so a message for one codec does not linger for
    // the next clip.
    view.setNoClipMessageVisible(true, QString());
    EXPECT_EQ(message->text(), "No clip selected");
    view.setNoClipMessageVisible(false, QString());
    EXPECT_FALSE(shown(message));
    EXPECT_NE(view.minimumSizeHint(), QSize(250, 200));
}

} // namespace
