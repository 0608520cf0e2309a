/*
 * Builds the overlay menu and ties its entries to the settings in the model. A click changes one
 * field in a copy of the settings and gives the copy back to the model; the model's
 * settingsChanged then leads to syncFromModel, which sets the ticks from what the model holds. The
 * ticks thus follow changes made elsewhere too. The pixel probe entry takes no part in this: it is
 * neither connected nor synced here.
 */
#include "Presentation/Overlays/OverlayMenu.h"

#include "Presentation/Overlays/GuideTable.h"
#include "Presentation/Overlays/OverlayModel.h"

#include <QAction>
#include <QActionGroup>

#include <cmath>

namespace {

constexpr int kOpacityPercents[] = {25, 50, 75, 100};

// The menu owns the action. Entries of one list share an object name and are told apart by their
// data.
QAction* checkable(QMenu* menu, const QString& text, const char* objectName)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setCheckable(true);
    return action;
}

} // namespace

OverlayMenu::OverlayMenu(OverlayModel* model, QAction* showInfo, QAction* showFramelines, QWidget* parent)
    : QMenu(tr("Overlays"), parent)
    , mModel(model)
    , mShowInfo(showInfo)
    , mShowFramelines(showFramelines)
{
    setObjectName(QStringLiteral("OverlayMenu"));
    // Either action may be null and is then left out; addAction(QAction*) does not take ownership,
    // so both stay with their owner.
    if (mShowInfo != nullptr)
        addAction(mShowInfo);
    if (mShowFramelines != nullptr)
        addAction(mShowFramelines);
    addSeparator();
    mActionSafe = checkable(this, tr("Action safe (93 %)"), "ActionSafeAction");
    mTitleSafe = checkable(this, tr("Title safe (90 %)"), "TitleSafeAction");
    mCentreCross = checkable(this, tr("Centre cross"), "CentreCrossAction");

    QMenu* masks = addMenu(tr("Aspect mask"));
    masks->setObjectName(QStringLiteral("AspectMaskMenu"));
    // A QActionGroup is exclusive by default: ticking one mask clears the one before.
    auto* maskGroup = new QActionGroup(this);
    // Carries no data, so its key reads as an empty string, which is what choosing it stores as
    // the aspect mask.
    QAction* none = checkable(masks, tr("None"), "AspectMaskNone");
    maskGroup->addAction(none);
    mMasks << none;
    for (const GuideTable::AspectMask& mask : GuideTable::aspectMasks()) {
        QAction* action = checkable(masks, QString::fromLatin1(mask.text), "AspectMaskAction");
        action->setData(QString::fromLatin1(mask.key));
        maskGroup->addAction(action);
        mMasks << action;
    }
    QMenu* opacity = addMenu(tr("Mask opacity"));
    opacity->setObjectName(QStringLiteral("MaskOpacityMenu"));
    auto* opacityGroup = new QActionGroup(this);
    for (int percent : kOpacityPercents) {
        QAction* action = checkable(opacity, tr("%1 %").arg(percent), "MaskOpacityAction");
        action->setData(percent);
        opacityGroup->addAction(action);
        mOpacities << action;
    }
    addSeparator();
    mFalseColour = checkable(this, tr("False colour"), "FalseColourAction");
    mFalseColour->setShortcut(QKeySequence(QStringLiteral("c")));
    mFalseColour->setToolTip(tr("False colour [c]"));
    mZebras = checkable(this, tr("Zebras"), "ZebrasAction");
    mZebras->setShortcut(QKeySequence(QStringLiteral("z")));
    mZebras->setToolTip(tr("Zebras [z]"));
    mZebraBand = checkable(this, tr("Zebra band (skin)"), "ZebraBandAction");
    addSeparator();
    mProbe = checkable(this, tr("Pixel probe"), "PixelProbeAction");
    mProbe->setShortcut(QKeySequence(QStringLiteral("i")));
    mProbe->setToolTip(tr("Pixel probe [i]"));

    // Runs before the null check, so a menu without a model still shows the default settings,
    // though its clicks change nothing.
    syncFromModel();
    if (mModel == nullptr)
        return;
    connect(mModel, &OverlayModel::settingsChanged, this, [this] { syncFromModel(); });
    // Reads the settings at the moment of the click, not when the menu was built, so the other
    // fields keep their current values.
    const auto edit = [this](auto change) {
        OverlaySettings next = mModel->settings();
        change(next);
        mModel->setSettings(next);
    };
    // The connections use triggered, which setChecked does not emit; with toggled, each tick set
    // by syncFromModel would be written back to the model as an edit.
    connect(mActionSafe, &QAction::triggered, this, [edit](bool on) { edit([on](OverlaySettings& s) { s.actionSafe = on; }); });
    connect(mTitleSafe, &QAction::triggered, this, [edit](bool on) { edit([on](OverlaySettings& s) { s.titleSafe = on; }); });
    connect(mCentreCross, &QAction::triggered, this,
        [edit](bool on) { edit([on](OverlaySettings& s) { s.centreCross = on; }); });
    for (QAction* action : mMasks) {
        connect(action, &QAction::triggered, this, [edit, action] {
            edit([action](OverlaySettings& s) { s.aspectMask = action->data().toString(); });
        });
    }
    for (QAction* action : mOpacities) {
        connect(action, &QAction::triggered, this, [edit, action] {
            // The entry for 75 stores 0.75; syncFromModel does the reverse.
            edit([action](OverlaySettings& s) { s.maskOpacity = action->data().toInt() / 100.0; });
        });
    }
    connect(mZebras, &QAction::triggered, this, [edit](bool on) { edit([on](OverlaySettings& s) { s.zebras = on; }); });
    connect(mFalseColour, &QAction::triggered, this,
        [edit](bool on) { edit([on](OverlaySettings& s) { s.falseColour = on; }); });
    connect(mZebraBand, &QAction::triggered, this, [edit](bool on) { edit([on](OverlaySettings& s) { s.zebraBand = on; }); });
}

QList<QAction*> OverlayMenu::shortcutActions() const
{
    // Just the entries given a key above, for a caller that needs them outside the menu.
    return {mFalseColour, mZebras, mProbe};
}

void OverlayMenu::syncFromModel()
{
    const OverlaySettings settings = mModel != nullptr ? mModel->settings() : OverlaySettings{};
    mActionSafe->setChecked(settings.actionSafe);
    mTitleSafe->setChecked(settings.titleSafe);
    mCentreCross->setChecked(settings.centreCross);
    for (QAction* action : mMasks) {
        // A key that matches no entry leaves the whole list unticked.
        action->setChecked(action->data().toString() == settings.aspectMask);
    }
    // Rounded, not cut off: 0.29 * 100.0 falls just below 29 in floating point and a plain cast
    // would give 28. An opacity not offered, such as 0.6, ticks no entry.
    const int percent = static_cast<int>(std::lround(settings.maskOpacity * 100.0));
    for (QAction* action : mOpacities) {
        action->setChecked(action->data().toInt() == percent);
    }
    mFalseColour->setChecked(settings.falseColour);
    mZebras->setChecked(settings.zebras);
    mZebraBand->setChecked(settings.zebraBand);
    // The band has an effect only while zebras are on; greyed out, it keeps its tick for when they
    // return.
    mZebraBand->setEnabled(settings.zebras);
}
