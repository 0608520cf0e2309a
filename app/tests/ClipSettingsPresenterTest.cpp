/*
 * Drives ClipSettingsPresenter through the real view, cache and undo classes, with a fake in place
 * of the validator. A test adjusts the filled model, binds it with bindRaw() and then works the
 * widgets. The presenter passes structural edits to the validator, pushes an accepted edit as a
 * command on the group's active undo stack, refreshes the view and emits clipSettingsUpdated. The
 * tests read the result from the model, the stack, the widgets and a signal spy, so the spy and
 * the stack must be in place before the bind.
 */
#include "DialogSupport.h"
#include "QtPrinters.h"
#include "StyleSupport.h"
#include "TestHome.h"

#include "BoundaryLayer/IClipSettingsValidator.h"
#include "BoundaryLayer/SdkConfigHandler.h"
#include "Core/Clip/ProResClipInfo.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "Presentation/ClipSettings/ClipSettingsCache.h"
#include "Presentation/ClipSettings/ClipSettingsOptionTexts.h"
#include "Presentation/ClipSettings/ClipSettingsPresenter.h"
#include "Presentation/ClipSettings/ClipSettingsView.h"
#include "Presentation/Widgets/HorizontalSeparator.h"
#include "Utils/EnhancedSlider.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QUndoGroup>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

using OutputResolution = ClipEnums::OutputResolution;
using PropertySnapshot::Difference;
using PropertySnapshot::Snapshot;

// Accepts, refuses, or accepts while narrowing the exposure range, as the decoder might.
class FakeValidator : public DalvQt::IClipSettingsValidator {
public:
    enum class Mode { Accept, Refuse, AcceptAndConstrain };

    // Works on copies and reports the outcome as two differences; the model and constraints passed
    // in stay as they are, and applying the result is left to the caller.
    bool validateChanges(const ClipSettingsModel* model, const ClipSettingsConstraints* constraints,
        const Snapshot& changes, Difference& constraintsDiff, Difference& modelDiff) override
    {
        // Counted before the mode is looked at, so a refused edit also shows up as one call.
        ++changeCalls;
        lastChanges = changes;
        if (mode == Mode::Refuse) {
            // Returns before either difference is written, so a caller must not read them after a
            // refusal.
            return false;
        }
        ClipSettingsModel edited;
        model->copyTo(&edited);
        PropertySnapshot::apply(changes, &edited);
        ClipSettingsConstraints derived;
        constraints->copyTo(&derived);
        if (mode == Mode::AcceptAndConstrain) {
            // Narrower than the 160 to 6400 that fillRaw() sets, so the change is visible in the
            // constraints and in the slider's maximum.
            derived.setExposureRange(QSize(320, 3200));
        }
        modelDiff = PropertySnapshot::diff(PropertySnapshot::capture(model), PropertySnapshot::capture(&edited));
        constraintsDiff
            = PropertySnapshot::diff(PropertySnapshot::capture(constraints), PropertySnapshot::capture(&derived));
        return true;
    }

    // Refuses every call and just counts it. The preset tests still see limits, and those follow
    // the bound constraints, as the test with a 2048 x 1152 maximum shows.
    bool validateModel(ClipSettingsModel*, ClipSettingsConstraints*) override
    {
        ++modelCalls;
        return false;
    }

    Mode mode = Mode::Accept;
    int changeCalls = 0;
    int modelCalls = 0;
    Snapshot lastChanges;
};

ClipDescription rawDescription()
{
    ClipDescription d;
    d.name = QStringLiteral("A001C003");
    d.path = QStringLiteral("/clips/A001C003.mxf");
    d.frameCount = 48;
    d.frameRate = 24.0;
    d.storedSize = QSize(4096, 2160);
    d.displaySize = QSize(4096, 2160);
    // The frame line is centred in the stored picture: (2160 - 1716) / 2 = 222 lines above it. The
    // crop test expects exactly this size and offset in the model.
    d.frameLines = {CropModel{QStringLiteral("2.39 Center"), QSize(4096, 1716), QPoint(0, 222)}};
    return d;
}

// A ULVORAW clip's settings as the boundary layer fills them.
void fillRaw(ClipSettingsModel& model, ClipSettingsConstraints& constraints)
{
    model.setTonra(ClipEnums::Tonra::TONRA4);
    model.setExposure(800);
    model.setWhiteBalance(5600);
    model.setTint(0.0f);
    model.setOrientation(ClipEnums::Orientation::NORMAL);
    model.setNoiseReduction(true);
    model.setUvnr(1.0f);
    model.setInputBinning(ClipEnums::InputBinning::OFF);
    model.setProxyMode(ClipEnums::ProxyMode::OFF);
    model.setDebayer(ClipEnums::Debayer::VQD7HW);
    model.setFineTuneRed(0);
    model.setFineTuneGreen(0);
    model.setFineTuneBlue(0);
    model.setCropSize(QSize(4096, 2160));
    model.setCropOffset(QPoint(0, 0));
    // Crop and output agree and the squeeze is 1, so the output starts out as "As Input". Tests
    // that need another start change these values before binding.
    model.setOutputSize(QSize(4096, 2160));
    model.setLensSqueeze(1.0f);
    model.setFitAspect(ClipEnums::FitAspect::CROP);
    model.setSharpness(0.0f);
    model.setDetail(0.0f);

    constraints.setMinOutputSize(QSize(320, 180));
    constraints.setMaxOutputSize(QSize(8192, 4320));
    // Ranges are stored as sizes, with the width as the minimum and the height as the maximum:
    // exposure runs from 160 to 6400.
    constraints.setExposureRange(QSize(160, 6400));
    constraints.setWhiteBalanceRange(QSize(2000, 11000));
    constraints.setTintRange(QSizeF(-16.0, 16.0));
    constraints.setUvnrRange(QSizeF(0.0, 5.0));
    constraints.setSharpnessRange(QSizeF(-5.0, 5.0));
    constraints.setDetailRange(QSizeF(-5.0, 5.0));
    constraints.setTonraOptions({ClipEnums::Tonra::TONRA3, ClipEnums::Tonra::TONRA4});
    constraints.setDebayerOptions({ClipEnums::Debayer::VQD5HW, ClipEnums::Debayer::VQD7HW, ClipEnums::Debayer::VQD7SW});
    constraints.setInputBinningOptions({ClipEnums::InputBinning::OFF});
    constraints.setProxyModeOptions({ClipEnums::ProxyMode::OFF, ClipEnums::ProxyMode::ON});
    constraints.setFineTuningRedRange(QSize(-10, 10));
    constraints.setFineTuningGreenRange(QSize(-10, 10));
    constraints.setFineTuningBlueRange(QSize(-10, 10));
}

// Holds a shown window with the view, the undo classes, the fake validator and one filled raw
// clip. SetUp() wires them but binds nothing, which leaves each test free to alter the model, the
// constraints or the active stack first.
class ClipSettingsPresenterTest : public testing::Test {
protected:
    void SetUp() override
    {
        window.resize(420, 960);
        view->resize(window.size());
        window.show();
        // A fatal failure in SetUp() makes googletest skip the test body, so no test sends input
        // to a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The stack has to join the group first, because QUndoGroup ignores a request to activate
        // a stack that is not a member.
        group.addStack(&stack);
        group.setActiveStack(&stack);
        fillRaw(model, constraints);
        presenter = std::make_unique<ClipSettingsPresenter>(view, &group, &validator, &cache);
        // As the clip manager wires it.
        QObject::connect(
            view, &ClipSettingsView::resetSettingClicked, presenter.get(), &ClipSettingsPresenter::resetSetting);
        // The spy exists before the first bind, so the signal sent by binding is counted too:
        // after bindRaw() its size is already 1.
        updated = std::make_unique<QSignalSpy>(presenter.get(), &ClipSettingsPresenter::clipSettingsUpdated);
    }

    // Hands over the clip before its settings. Both objects are fixture members that the presenter
    // then edits in place, which is why the tests can read results straight from model and
    // constraints.
    void bindRaw()
    {
        presenter->setClipInfo(&raw);
        presenter->setModel(&model, &constraints);
    }

    // Finds a widget by object name, so renaming one in the view breaks these tests at run time.
    // The result is null when nothing matches.
    template <typename T> T* child(const char* name) const { return view->findChild<T*>(QLatin1String(name)); }

    // The combo's item with this text made current on the widget itself, so its one signal is what
    // reaches the presenter (the view's keyboard handling is covered by the view's tests).
    void choose(const char* comboName, const QString& text)
    {
        auto* combo = child<QComboBox>(comboName);
        // A fatal assertion leaves only this helper; the calling test carries on with the combo
        // unchanged.
        ASSERT_NE(combo, nullptr);
        const int target = combo->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        // QComboBox emits no change signal when the index is already current, so choosing the text
        // that is showing would not reach the presenter.
        combo->setCurrentIndex(target);
    }

    void typeInto(const char* sliderName, const QString& value)
    {
        auto* spin = child<EnhancedSlider>(sliderName)->findChild<QSpinBox*>();
        // Selecting the old number makes the typed digits replace it rather than join it, and
        // Return then finishes the edit. The value should lie within the slider's current range,
        // since a spin box does not accept one outside it.
        spin->selectAll();
        QTest::keyClicks(spin, value);
        QTest::keyClick(spin, Qt::Key_Return);
    }

    // The second signal argument is true when the settings equal those of the clip's first bind.
    // At least one emission must have been recorded, as last() needs a non-empty list.
    bool lastUnchanged() const { return updated->last().at(1).toBool(); }

    static QString shotPath(const char* name)
    {
        const QString folder
            = qEnvironmentVariableIsSet("TEST_TMPDIR") ? qEnvironmentVariable("TEST_TMPDIR") : QDir::tempPath();
        // Saving an image does not create missing folders, so the folder is made first.
        QDir().mkpath(folder);
        return folder + QStringLiteral("/dalv-processing-") + QLatin1String(name) + QStringLiteral(".png");
    }

    int visibleResetButtons() const
    {
        int count = 0;
        for (QToolButton* button : view->findChildren<QToolButton*>()) {
            // isVisibleTo() asks whether the button would show along with the view, whatever the
            // state of the window. Every tool button is counted, so the result equals the number
            // of reset buttons only while the view has no other kind.
            count += button->isVisibleTo(view) ? 1 : 0;
        }
        return count;
    }

    QStringList visibleSeparators() const
    {
        QStringList titles;
        for (auto* separator : view->findChildren<HorizontalSeparator*>()) {
            if (separator->isVisibleTo(view)) {
                // The title is the first label inside the separator. Titles come in child order,
                // and the tests compare that order as well.
                titles << separator->findChild<QLabel*>()->text();
            }
        }
        return titles;
    }

    QStringList comboTexts(const char* name) const
    {
        QStringList texts;
        auto* combo = child<QComboBox>(name);
        for (int row = 0; row < combo->count(); ++row) {
            texts << combo->itemText(row);
        }
        return texts;
    }

    // Must stay the first member: a QWidget needs an application object, and members are
    // initialized in the order they are declared.
    const bool mApplicationReady = (ensureStyledApplication(), true);
    TestHome home;
    QWidget window;
    // Owned by the window through Qt's parent relation, so it is not deleted here.
    ClipSettingsView* view = new ClipSettingsView(&window);
    QUndoGroup group;
    QUndoStack stack;
    FakeValidator validator;
    ClipSettingsCache cache;
    ClipSettingsModel model;
    ClipSettingsConstraints constraints;
    UlvoClipInfo raw{rawDescription()};
    // Declared after what it points to, so it is destroyed before the model, validator, cache,
    // undo group and window. The spy on it follows and goes first.
    std::unique_ptr<ClipSettingsPresenter> presenter;
    std::unique_ptr<QSignalSpy> updated;
};

TEST_F(ClipSettingsPresenterTest, ExposureEditPushesANamedCommandAndUndoRestores)
{
    bindRaw();
    ASSERT_EQ(updated->size(), 1);
    EXPECT_TRUE(lastUnchanged());
    // Kept to show that a plain exposure edit leaves the ranges alone, in contrast to an edit the
    // validator answers with new constraints.
    const Snapshot constraintsBefore = PropertySnapshot::capture(&constraints);

    typeInto("ExposureSlider", "1600");
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "set clip property: exposure");
    EXPECT_EQ(model.exposure(), std::optional<int>(1600));
    ASSERT_EQ(updated->size(), 2);
    EXPECT_EQ(updated->last().at(0).value<const ClipSettingsModel*>(), &model);
    EXPECT_FALSE(lastUnchanged());
    EXPECT_EQ(validator.changeCalls, 0) << "exposure is not structural";
    EXPECT_EQ(PropertySnapshot::capture(&constraints), constraintsBefore);
    EXPECT_TRUE(child<QToolButton>("resetButton_exposure")->isEnabled());
    EXPECT_FALSE(child<QToolButton>("resetButton_tint")->isEnabled());

    // Undo has to bring back more than the model value: the slider shows 800 again, the reset
    // button goes dead and a third signal reports the settings as unchanged.
    group.undo();
    EXPECT_EQ(model.exposure(), std::optional<int>(800));
    EXPECT_EQ(child<EnhancedSlider>("ExposureSlider")->value(), 800);
    ASSERT_EQ(updated->size(), 3);
    EXPECT_TRUE(lastUnchanged());
    EXPECT_FALSE(child<QToolButton>("resetButton_exposure")->isEnabled());
}

TEST_F(ClipSettingsPresenterTest, AnInputCropChoiceIsOneCommandThatUndoReverts)
{
    bindRaw();
    EXPECT_EQ(comboTexts("InputCropCombo"), (QStringList{"Native", "2.39 Center"}));
    const Snapshot before = PropertySnapshot::capture(&model);

    // One choice writes the crop name, size, offset and the output size. They must share a single
    // command, or one undo would leave the crop and output out of step.
    choose("InputCropCombo", "2.39 Center");
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "set clip property: inputCrop");
    EXPECT_EQ(validator.changeCalls, 1);
    EXPECT_EQ(model.inputCrop(), "2.39 Center");
    EXPECT_EQ(model.cropSize(), QSize(4096, 1716));
    EXPECT_EQ(model.cropOffset(), QPoint(0, 222));
    EXPECT_EQ(model.outputSize(), QSize(4096, 1716)) << "the output follows the input";
    EXPECT_EQ(child<QLabel>("InputCropHeightBox")->text(), "1716");
    // 4096 / 1716 is about 2.387, shown as 2.39.
    EXPECT_EQ(child<QLabel>("InputAspectRatioValue")->text(), "2.39");

    stack.undo();
    EXPECT_EQ(changedPropertyKeys(before, PropertySnapshot::capture(&model)), QSet<QString>{});
    EXPECT_EQ(child<QComboBox>("InputCropCombo")->currentText(), "Native");
    EXPECT_EQ(child<QLabel>("InputCropHeightBox")->text(), "2160");
}

TEST_F(ClipSettingsPresenterTest, AsInputWithSqueezeTwoHalvesTheHeight)
{
    model.setCropSize(QSize(2880, 2160));
    model.setOutputSize(QSize(1920, 1080));
    model.setLensSqueeze(2.0f);
    bindRaw();
    // The combo text is derived from the bound size: 1920 x 1080 matches a preset, so the free
    // width box stays hidden.
    EXPECT_EQ(child<QComboBox>("OutputResolutionCombo")->currentText(), "1920 x 1080 HD 1.78");
    EXPECT_FALSE(child<QSpinBox>("OutputWidthBox")->isVisibleTo(view));

    choose("OutputResolutionCombo", "As Input");
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "set clip property: outputSize");
    // The crop is 2880 x 2160 and the squeeze 2, so the height becomes 2160 / 2 = 1080 and the
    // width stays.
    EXPECT_EQ(model.outputSize(), QSize(2880, 1080));
    EXPECT_EQ(child<QComboBox>("OutputResolutionCombo")->currentText(), "As Input");
}

TEST_F(ClipSettingsPresenterTest, CustomAndAnEqualPresetCommitNothing)
{
    model.setOutputSize(QSize(1920, 1080));
    bindRaw();
    // Custom opens the size boxes but leaves the size itself alone, so there is nothing to undo
    // yet.
    choose("OutputResolutionCombo", "Custom");
    EXPECT_EQ(stack.count(), 0);
    EXPECT_TRUE(child<QSpinBox>("OutputWidthBox")->isVisibleTo(view));
    EXPECT_TRUE(child<QSpinBox>("OutputWidthBox")->isEnabled());

    // The model already holds 1920 x 1080, so this changes the widgets back without pushing a
    // command.
    choose("OutputResolutionCombo", "1920 x 1080 HD 1.78");
    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(child<QSpinBox>("OutputWidthBox")->isVisibleTo(view));
    EXPECT_TRUE(child<QLabel>("OutputWidthLabel")->isVisibleTo(view));
}

TEST_F(ClipSettingsPresenterTest, APresetEqualToTheCropIsNeverOffered)
{
    // The crop has the size of a preset. "As Input" already gives that size, so the preset drops
    // out while the smaller ones stay.
    model.setCropSize(QSize(3840, 2160));
    model.setOutputSize(QSize(3840, 2160));
    bindRaw();
    const QStringList offered = comboTexts("OutputResolutionCombo");
    EXPECT_FALSE(offered.contains("3840 x 2160 UHD 1.78"));
    EXPECT_EQ(offered.first(), "As Input");
    EXPECT_EQ(offered.last(), "Custom");
    EXPECT_TRUE(offered.contains("1920 x 1080 HD 1.78"));
    EXPECT_EQ(validator.modelCalls % 2, 0) << "wider and narrower limits are asked together";
    EXPECT_GT(validator.modelCalls, 0);
}

TEST_F(ClipSettingsPresenterTest, PresetsOutsideTheOutputLimitsAreNotOfferedAndAPresetSetsItsSize)
{
    // Leaves the four presets that fit in 2048 x 1152, and 2048 x 1152 itself shows that the limit
    // is inclusive. "As Input" stays although the 4096 x 2160 crop is larger.
    constraints.setMaxOutputSize(QSize(2048, 1152));
    bindRaw();
    EXPECT_EQ(comboTexts("OutputResolutionCombo"),
        (QStringList{"As Input", "1920 x 1080 HD 1.78", "1998 x 1080 DCI 1.85", "2048 x 858 DCI 2.39",
            "2048 x 1152 2K 1.78", "Custom"}));

    choose("OutputResolutionCombo", "2048 x 858 DCI 2.39");
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "set clip property: outputSize");
    EXPECT_EQ(model.outputSize(), QSize(2048, 858));
    EXPECT_EQ(child<QComboBox>("OutputResolutionCombo")->currentText(), "2048 x 858 DCI 2.39");
}

TEST_F(ClipSettingsPresenterTest, ARefusedStructuralEditChangesNothing)
{
    bindRaw();
    // Set after the bind, so the refusal meets the edit and not the setup.
    validator.mode = FakeValidator::Mode::Refuse;
    const Snapshot before = PropertySnapshot::capture(&model);
    const int updates = static_cast<int>(updated->size());
    QStringList texts;
    // The refusal opens a modal box, so choose() does not return until the box closes. The second
    // callback therefore reads the labels and accepts the box while the first is still running.
    driveModal(
        [&] {
            choose("DebayerCombo", "VQD-7 SW");
            return 0;
        },
        [&](QWidget* box) {
            for (QLabel* label : box->findChildren<QLabel*>()) {
                texts << label->text();
            }
            qobject_cast<QDialog*>(box)->accept();
        });
    EXPECT_TRUE(texts.contains("Property change failed")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Validation for property change failed.\nset debayer to VQD7SW"))
        << texts.join('|').toStdString();
    EXPECT_EQ(validator.changeCalls, 1);
    EXPECT_EQ(stack.count(), 0);
    // No signal may go out for a refused edit, since listeners would take it for a change.
    EXPECT_EQ(updated->size(), updates);
    EXPECT_EQ(changedPropertyKeys(before, PropertySnapshot::capture(&model)), QSet<QString>{});
    EXPECT_EQ(child<QComboBox>("DebayerCombo")->currentText(), "VQD-7 HW") << "the combo shows the model again";
}

TEST_F(ClipSettingsPresenterTest, ResetToClipSettingsAddsNoCommandAPerSettingResetDoes)
{
    bindRaw();
    validator.mode = FakeValidator::Mode::AcceptAndConstrain;
    // The debayer choice comes first because it is the validated edit that narrows the exposure
    // range; 1600 then lies inside 320 to 3200.
    choose("DebayerCombo", "VQD-5 HW");
    typeInto("ExposureSlider", "1600");
    ASSERT_EQ(stack.count(), 2);
    EXPECT_EQ(constraints.exposureRange(), QSize(320, 3200)) << "the validated change narrowed the range";
    EXPECT_EQ(child<EnhancedSlider>("ExposureSlider")->maximumValue(), 3200);

    QTest::mouseClick(child<QToolButton>("resetButton_debayer"), Qt::LeftButton);
    ASSERT_EQ(stack.count(), 3);
    EXPECT_EQ(stack.text(2), "set clip property: debayer");
    EXPECT_EQ(model.debayer(), ClipEnums::Debayer::VQD7HW);
    // A per-setting reset takes the same road as a manual edit: it is validated and becomes a
    // command of its own.
    EXPECT_EQ(validator.lastChanges.value("debayer").value<ClipEnums::Debayer>(), ClipEnums::Debayer::VQD7HW);

    // Resetting the whole clip writes the first bound state back directly. The three commands stay
    // on the stack, and the constraints return with the model, from 320 to 3200 back to 160 to
    // 6400.
    presenter->onResetClipSettings();
    EXPECT_EQ(stack.count(), 3);
    EXPECT_EQ(model.exposure(), std::optional<int>(800));
    EXPECT_EQ(constraints.exposureRange(), QSize(160, 6400));
    EXPECT_EQ(child<EnhancedSlider>("ExposureSlider")->value(), 800);
    EXPECT_TRUE(lastUnchanged());
    // With nothing differing from the first bind, no setting has anything left to reset.
    for (QToolButton* button : view->findChildren<QToolButton*>()) {
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
}

TEST_F(ClipSettingsPresenterTest, ARebindComparesWithTheFirstBind)
{
    bindRaw();
    typeInto("ExposureSlider", "1600");
    ClipSettingsModel rebuilt;
    model.copyTo(&rebuilt);
    ClipSettingsConstraints rebuiltConstraints;
    constraints.copyTo(&rebuiltConstraints);
    // The same clip returns with new objects that already hold 1600. The state to compare with
    // must outlive clearModel(); if it were taken anew here, 1600 would count as the original.
    presenter->clearModel();
    presenter->setModel(&rebuilt, &rebuiltConstraints);
    EXPECT_FALSE(lastUnchanged());
    EXPECT_TRUE(child<QToolButton>("resetButton_exposure")->isEnabled());

    const int updates = static_cast<int>(updated->size());
    // Binding the pair that is already bound must stay silent, or listeners would act on a change
    // that did not happen.
    presenter->setModel(&rebuilt, &rebuiltConstraints);
    EXPECT_EQ(updated->size(), updates) << "binding the bound model emits nothing";

    presenter->resetSetting("exposure");
    // The value 800 comes from the first bind, though the rebuilt model has never held it.
    EXPECT_EQ(rebuilt.exposure(), std::optional<int>(800));
    EXPECT_TRUE(lastUnchanged());
}

TEST_F(ClipSettingsPresenterTest, WithoutAnActiveStackEditsApplyDirectly)
{
    // Without an active stack there is nowhere to push a command, yet the edit must still reach
    // the model and be announced; it just cannot be undone.
    group.setActiveStack(nullptr);
    bindRaw();
    typeInto("ExposureSlider", "2000");
    EXPECT_EQ(model.exposure(), std::optional<int>(2000));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(lastUnchanged());
}

TEST_F(ClipSettingsPresenterTest, EditsGoToTheGroupsActiveStack)
{
    QUndoStack other;
    group.addStack(&other);
    bindRaw();
    // Switched after the bind, which shows that the presenter looks up the active stack at the
    // time of the edit.
    group.setActiveStack(&other);
    typeInto("ExposureSlider", "1250");
    EXPECT_EQ(other.count(), 1);
    EXPECT_EQ(stack.count(), 0);
    group.undo();
    EXPECT_EQ(model.exposure(), std::optional<int>(800));
    group.setActiveStack(&stack);
    // The undo above put the model back to 800, so 1600 is a real change and lands on the stack
    // that is active now.
    typeInto("ExposureSlider", "1600");
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(other.count(), 1);
    // This stack is local to the test and dies before the group, so it is taken out first.
    group.removeStack(&other);
}

TEST_F(ClipSettingsPresenterTest, AnOutOfRangeSqueezeCountsAsOneAndWarns)
{
    model.setLensSqueeze(3.0f);
    model.setOutputSize(QSize(4096, 2160));
    // Installed before the bind, because the warning is logged while the bound settings are being
    // shown.
    QtMessageCapture capture;
    bindRaw();
    const QStringList squeezeWarnings
        = capture.warnings().filter(QStringLiteral("ClipSettingsPresenter: lens squeeze 3 not usable, using 1:"));
    EXPECT_FALSE(squeezeWarnings.isEmpty()) << capture.warnings().join('|').toStdString();
    // A squeeze of 3 counts as 1, so the expected output is the full 4096 x 2160, which is what
    // the model holds. The squeeze combo has no entry for 3 and shows no selection.
    EXPECT_EQ(child<QComboBox>("OutputResolutionCombo")->currentText(), "As Input");
    EXPECT_TRUE(child<QComboBox>("LensSqueezeCombo")->isVisibleTo(view));
    EXPECT_EQ(child<QComboBox>("LensSqueezeCombo")->currentIndex(), -1);

    choose("LensSqueezeCombo", "2.0");
    // The output was "As Input", so it follows the new squeeze: 2160 / 2 = 1080.
    EXPECT_EQ(model.outputSize(), QSize(4096, 1080));
    choose("OutputResolutionCombo", "1920 x 1080 HD 1.78");
    // Written straight to the model, past the presenter. The preset chosen before makes "As Input"
    // a real change of selection, and the unusable 5 again counts as 1, giving the full height.
    model.setLensSqueeze(5.0f);
    choose("OutputResolutionCombo", "As Input");
    EXPECT_EQ(model.outputSize(), QSize(4096, 2160));
}

TEST_F(ClipSettingsPresenterTest, TheThreePanelsOffscreen)
{
    // Picks the message label by its centred alignment, taking the first match, so another centred
    // label placed earlier in the view would be found instead. The pointer is reused through the
    // whole test.
    const auto message = [&]() -> QLabel* {
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->alignment() == Qt::AlignCenter) {
                return label;
            }
        }
        return nullptr;
    }();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisibleTo(view));
    EXPECT_EQ(message->text(), "No clip selected");
    EXPECT_EQ(visibleResetButtons(), 0);
    EXPECT_FALSE(view->isEnabled());
    // The pictures are for looking at; the test itself checks that they could be saved, not what
    // they show.
    EXPECT_TRUE(grabWidget(*view).save(shotPath("no-clip")));

    bindRaw();
    EXPECT_FALSE(message->isVisibleTo(view));
    EXPECT_EQ(visibleSeparators(),
        (QStringList{"Imaging", "Raw Processing", "Texture", "Geometry • Input", "Geometry • Output"}));
    EXPECT_EQ(visibleResetButtons(), 14);
    EXPECT_FALSE(child<QComboBox>("InputBinningCombo")->isVisibleTo(view));
    EXPECT_TRUE(view->isEnabled());
    EXPECT_TRUE(grabWidget(*view).save(shotPath("raw")));

    ClipDescription prores = rawDescription();
    prores.path = QStringLiteral("/clips/B001.mov");
    ProResClipInfo proResClip(prores);
    // The clip is set before the model is cleared, and the message follows the clip: with no model
    // bound, a clip of this codec gets another text than no clip at all.
    presenter->setClipInfo(&proResClip);
    presenter->clearModel();
    EXPECT_TRUE(message->isVisibleTo(view));
    EXPECT_EQ(message->text(), "No clip settings are available for this codec.");
    EXPECT_EQ(visibleResetButtons(), 0);
    EXPECT_TRUE(visibleSeparators().isEmpty());
    EXPECT_FALSE(view->isEnabled());
    EXPECT_TRUE(grabWidget(*view).save(shotPath("prores")));
    presenter->setClipInfo(nullptr);
    EXPECT_EQ(message->text(), "No clip selected");
}

// One row of the codec test. The two optional flags go into the clip description, where an unset
// one stays unset; sections lists the expected separator titles in order.
struct CodecCase {
    const char* name;
    bool rawParameters;
    std::optional<bool> vrx;
    std::optional<bool> ulvoCore;
    QStringList sections;
    bool proxyRow;
};

// The decoder parameters of each codec family, turned into a model by the settings road, select the
// sections the panel shows.
TEST_F(ClipSettingsPresenterTest, TheDecoderParametersOfEachCodecSelectTheSections)
{
    namespace Sdk = DalvLib::Sdk;
    const QStringList all = {"Imaging", "Raw Processing", "Texture", "Geometry • Input", "Geometry • Output"};
    // The raw case comes back after UlvoCore, so sections hidden for that codec must reappear on
    // the same view.
    const std::vector<CodecCase> cases = {
        {"ULVORAW", true, std::nullopt, std::nullopt, all, false},
        {"ULVORAW Vrx", true, true, std::nullopt, all, false},
        {"UlvoCore", false, std::nullopt, true, {"Imaging", "Geometry • Input", "Geometry • Output"}, true},
        {"ULVORAW again", true, std::nullopt, std::nullopt, all, false},
    };
    for (const CodecCase& c : cases) {
        std::unique_ptr<Sdk::DecoderParameters> parameters;
        if (c.rawParameters) {
            // This local hides the fixture's member of the same name; the clip bound in this test
            // is the info object further down.
            auto raw = std::make_unique<Sdk::UlvoRawDecoderParameters>();
            raw->debayer = Sdk::Debayer{Sdk::DebayerMode::VQD5SW, Sdk::Vqd5SwParams{}};
            raw->inputBinning = Sdk::InputBinning::Off;
            raw->textureGen1Override = Sdk::TextureGen1Override{Sdk::NoiseReductionMode::UVNR1, 1.0f, 0.0f, 0.0f};
            raw->transferCurveOverride = Sdk::TransferCurve::Tonra4;
            parameters = std::move(raw);
        } else {
            // This branch sets nothing but the proxy mode. The model built from it therefore lacks
            // the values behind Raw Processing and Texture, and those sections are expected to be
            // absent.
            auto core = std::make_unique<Sdk::UlvoCoreDecoderParameters>();
            core->proxyMode = Sdk::UlvoCoreProxyMode::None;
            parameters = std::move(core);
        }
        // From here on the values are common to both kinds and set through the base class. Crop
        // and scaling agree and the squeeze is 1, so the output must read "As Input".
        parameters->inputCrop = Sdk::InputCrop{4096, 2160, 0, 0};
        parameters->outputScaling = Sdk::OutputScaling{4096, 2160};
        parameters->applyFlip = false;
        parameters->applyFlop = false;
        parameters->colorTemperatureOverride = 5600;
        parameters->tintOverride = 0.0f;
        parameters->exposureIndexOverride = 800;
        parameters->lensSqueezeOverride = 1.0f;
        parameters->fitAspectMode = Sdk::FitAspectMode::Cropped;

        ClipDescription description = rawDescription();
        description.path = QStringLiteral("/clips/") + QLatin1String(c.name) + QStringLiteral(".mxf");
        description.codecFlagA = c.vrx;
        description.codecFlagB = c.ulvoCore;
        UlvoClipInfo info(description);
        ClipSettingsModel filled;
        ClipSettingsConstraints limits;
        DalvQt::SdkConfigHandler::toClipSettingsModel(*parameters, &filled);
        fillRaw(model, limits); // the ranges; the model under test is the filled one
        presenter->setClipInfo(&info);
        presenter->setModel(&filled, &limits);
        EXPECT_EQ(visibleSeparators(), c.sections) << c.name;
        EXPECT_EQ(child<QComboBox>("ProxyModeCombo")->isVisibleTo(view), c.proxyRow) << c.name;
        EXPECT_EQ(child<QComboBox>("OutputResolutionCombo")->currentText(), "As Input") << c.name;
        EXPECT_TRUE(lastUnchanged()) << c.name;
        // The model and limits are locals of this pass, and the presenter works on them in place,
        // so it has to let go before they are destroyed.
        presenter->clearModel();
    }
}

} // namespace
