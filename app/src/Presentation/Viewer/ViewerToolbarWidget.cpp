/*
 * Lays out the zoom label and two tool bars, the right one with the GPU device view and the colour
 * space box. The presenter supplies the actions, and the dropdowns and the overlay menu are
 * inserted beside known actions. Each selectable colour space row holds its key as data, headers
 * hold none, and custom rows repeat a plain row's key and differ only by text. Changes made by
 * code to the filled box are done with its signals blocked, so colorSpaceChanged is left for the
 * user's choices.
 */
#include "Presentation/Viewer/ViewerToolbarWidget.h"

#include "Presentation/Style/Icons.h"
#include "Presentation/Viewer/GpuDeviceView.h"
#include "Utils/UiHelpers.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

using ViewerToolbarEnums::ColorSpace;

namespace {

QToolBar* makeToolBar(QWidget* parent)
{
    auto* toolBar = new QToolBar(parent);
    // Maximum keeps a bar from growing past its size hint, so the free width goes to the stretch
    // between the two bars.
    toolBar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    toolBar->setFocusPolicy(Qt::StrongFocus);
    return toolBar;
}

QAction* actionNamed(const QToolBar* toolBar, const QString& name)
{
    for (QAction* action : toolBar->actions()) {
        if (action->objectName() == name) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

// The texts are translated once, at the first call, so a translator has to be installed before
// then. The map sorts by key, which gives the combo box its row order.
const QMap<ColorSpace, QString>& ViewerToolbarWidget::colorSpaceNames()
{
    static const QMap<ColorSpace, QString> names = [] {
        QMap<ColorSpace, QString> map;
        for (const ViewerToolbarEnums::ColorSpaceRow& row : ViewerToolbarEnums::colorSpaceRows()) {
            map.insert(row.key, QCoreApplication::translate("ViewerToolbarWidget", row.text));
        }
        return map;
    }();
    return names;
}

ViewerToolbarWidget::ViewerToolbarWidget(QWidget* parent)
    : QFrame(parent)
    , mZoomLabel(new QLabel(this))
    , mLeftToolBar(makeToolBar(this))
    , mRightToolBar(makeToolBar(this))
    , mGpuDeviceView(new GpuDeviceView(this))
    , mColorSpaceLabel(iconLabel(Icons::colorSpace()))
    , mColorSpaceComboBox(new QComboBox(this))
{
    setFrameStyle(QFrame::Box);
    setContentsMargins(0, 0, 0, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);

    mZoomLabel->setObjectName(QStringLiteral("ZoomLevelLabel"));
    // Sized for the longest level text, so the tool bar beside it does not shift as the number of
    // digits changes.
    mZoomLabel->setFixedWidth(mZoomLabel->fontMetrics().horizontalAdvance(QStringLiteral("900 %")));
    mZoomLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mZoomLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(mZoomLabel, 0, Qt::AlignLeft);

    layout->addWidget(mLeftToolBar, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    mGpuDeviceView->setObjectName(QStringLiteral("GpuDeviceView"));
    mRightToolBar->addWidget(iconLabel(Icons::gpuDevice()));
    mRightToolBar->addWidget(mGpuDeviceView);
    // A tool bar positions its widgets by their actions; this one is kept as the place before
    // which addViewerModeDropdown inserts.
    mColorSpaceLabelAction = mRightToolBar->addWidget(mColorSpaceLabel);
    mRightToolBar->addWidget(mColorSpaceComboBox);
    layout->addWidget(mRightToolBar, 0, Qt::AlignVCenter);

    mColorSpaceComboBox->setObjectName(QStringLiteral("ColorSpaceComboBox"));
    mColorSpaceComboBox->setFixedWidth(140);
    const QMap<ColorSpace, QString>& names = colorSpaceNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        mColorSpaceComboBox->addItem(it.value(), static_cast<int>(it.key()));
    }
    const auto insertHeader = [this](ColorSpace before, const QString& text) {
        // The row is looked up at each call because an earlier header moves the later rows:
        // REC2100_PQ starts at row 6 and is at 7 once "Video" is in, so "Video HDR" goes to row 7.
        const int row = mColorSpaceComboBox->findData(static_cast<int>(before));
        mColorSpaceComboBox->insertItem(row, text);
        setComboItemEnabled(mColorSpaceComboBox, row, false);
    };
    insertHeader(ViewerToolbarEnums::REC709_D65, tr("Video"));
    insertHeader(ViewerToolbarEnums::REC2100_PQ, tr("Video HDR"));
    // Connected only after the rows are in, so filling the box emits no colorSpaceChanged.
    connect(mColorSpaceComboBox, &QComboBox::currentIndexChanged, this, &ViewerToolbarWidget::onColorSpaceRowChanged);

    setZoomLevel(0);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(mLeftToolBar);
}

QLabel* ViewerToolbarWidget::iconLabel(const QIcon& icon)
{
    auto* label = new QLabel(this);
    const int size = scaledFontSize(16);
    label->setPixmap(icon.pixmap(size, size));
    return label;
}

void ViewerToolbarWidget::onColorSpaceRowChanged(int row)
{
    const QVariant data = mColorSpaceComboBox->itemData(row);
    // Headers have no data and an emptied box reports row -1; neither is a colour space.
    if (row < 0 || !data.isValid()) {
        return;
    }
    const QString text = mColorSpaceComboBox->itemText(row);
    // The data cannot tell a custom row from the plain row with the same key, so the text decides.
    const bool isCustom = text == mSdrText || text == mHdrText;
    emit colorSpaceChanged(static_cast<ColorSpace>(data.toInt()), isCustom);
}

void ViewerToolbarWidget::setZoomLevel(int zoomLevel)
{
    mZoomLabel->setText(QString::number(zoomLevel) + QStringLiteral(" %"));
}

void ViewerToolbarWidget::setActions(const QList<QAction*>& actions)
{
    for (QAction* action : actions) {
        if (action->objectName() == QLatin1String("ApplyLookButton")) {
            mRightToolBar->addAction(action);
        } else {
            mLeftToolBar->addAction(action);
        }
    }
}

void ViewerToolbarWidget::addLookSourceDropdown(QWidget* dropdown)
{
    if (dropdown == nullptr) {
        return;
    }
    // If the actions are not set yet, the dropdown is appended and Apply Look, added later, still
    // follows it.
    if (QAction* applyLook = actionNamed(mRightToolBar, QStringLiteral("ApplyLookButton"))) {
        mRightToolBar->insertWidget(applyLook, dropdown);
    } else {
        mRightToolBar->addWidget(dropdown);
    }
}

void ViewerToolbarWidget::addViewerModeDropdown(QWidget* dropdown)
{
    if (dropdown == nullptr) {
        return;
    }
    QLabel* label = iconLabel(Icons::viewerMode());
    if (mColorSpaceLabelAction != nullptr) {
        // Both go before the same action, so the label inserted first ends up to the left of its
        // dropdown.
        mRightToolBar->insertWidget(mColorSpaceLabelAction, label);
        mRightToolBar->insertWidget(mColorSpaceLabelAction, dropdown);
    } else {
        mRightToolBar->addWidget(label);
        mRightToolBar->addWidget(dropdown);
    }
}

void ViewerToolbarWidget::addOverlayMenu(QMenu* menu, const QList<QAction*>& keyActions)
{
    if (menu == nullptr) {
        return;
    }
    auto* button = new QToolButton(mLeftToolBar);
    button->setObjectName(QStringLiteral("OverlaysButton"));
    button->setIcon(Icons::framelines());
    button->setToolTip(tr("Overlays"));
    button->setAccessibleName(tr("Overlays"));
    button->setPopupMode(QToolButton::InstantPopup);
    // The button does not take ownership of the menu, so the caller has to keep it alive.
    button->setMenu(menu);
    QAction* before = nullptr;
    for (QAction* action : mLeftToolBar->actions()) {
        if (action->objectName() == QStringLiteral("SnapshotButton")) {
            before = action;
        }
    }
    if (before != nullptr) {
        mLeftToolBar->insertWidget(before, button);
    } else {
        mLeftToolBar->addWidget(button);
    }
    // A shortcut works only while its action belongs to a widget. The key actions are added to
    // this frame itself, which makes their keys work without a button of their own.
    addActions(keyActions);
}

void ViewerToolbarWidget::setCustomColorSpaces(ColorSpace sdr, ColorSpace hdr)
{
    const QSignalBlocker blocker(mColorSpaceComboBox);
    // The old rows are found by the texts stored last time, so they have to go before mSdrText and
    // mHdrText are overwritten. For REC709_D65 the new SDR text is "SDR - Rec.709-D65" before
    // translation.
    removeCustomColorSpaces();
    mColorSpaceComboBox->addItem(tr("Custom"));
    setComboItemEnabled(mColorSpaceComboBox, mColorSpaceComboBox->count() - 1, false);
    mSdrText = tr("SDR - ") + colorSpaceNames().value(sdr);
    mHdrText = tr("HDR - ") + colorSpaceNames().value(hdr);
    mColorSpaceComboBox->addItem(mSdrText, static_cast<int>(sdr));
    mColorSpaceComboBox->addItem(mHdrText, static_cast<int>(hdr));
}

void ViewerToolbarWidget::removeCustomColorSpaces()
{
    const QSignalBlocker blocker(mColorSpaceComboBox);
    const QString custom = tr("Custom");
    // Runs from the end because removing a row shifts the ones after it.
    for (int row = mColorSpaceComboBox->count() - 1; row >= 0; --row) {
        const QString text = mColorSpaceComboBox->itemText(row);
        if (text == custom || (!mSdrText.isEmpty() && text == mSdrText) || (!mHdrText.isEmpty() && text == mHdrText)) {
            mColorSpaceComboBox->removeItem(row);
        }
    }
}

void ViewerToolbarWidget::selectColorSpace(ColorSpace colorSpace, bool isCustom)
{
    const QSignalBlocker blocker(mColorSpaceComboBox);
    if (isCustom) {
        // PQ and HLG mean the look's HDR row, any other space its SDR row.
        const bool hdr = colorSpace == ViewerToolbarEnums::REC2100_PQ || colorSpace == ViewerToolbarEnums::REC2100_HLG;
        const QString& text = hdr ? mHdrText : mSdrText;
        const int row = text.isEmpty() ? -1 : mColorSpaceComboBox->findText(text, Qt::MatchExactly);
        // The stored texts outlive removeCustomColorSpaces, so the row may be missing; the plain
        // row is then chosen below.
        if (row >= 0) {
            mColorSpaceComboBox->setCurrentIndex(row);
            return;
        }
    }
    // findData returns the first match, and the custom rows stand at the end, so a key they share
    // selects the plain row.
    const int row = mColorSpaceComboBox->findData(static_cast<int>(colorSpace));
    if (row >= 0) {
        mColorSpaceComboBox->setCurrentIndex(row);
    }
}

void ViewerToolbarWidget::setColorSpaceEnabled(bool enabled)
{
    mColorSpaceComboBox->setEnabled(enabled);
}
