/*
 * Shows a list of texts as a row of small labels in a framed strip. Both the constructor and
 * setTexts() store the list and rebuild the whole row from it.
 */
#include "Presentation/Viewer/ClipInfoWidget.h"

#include "Utils/UiHelpers.h"

#include <QHBoxLayout>
#include <QLabel>

ClipInfoWidget::ClipInfoWidget(QWidget* parent, const QStringList& texts)
    : QFrame(parent)
    , mTexts(texts)
    , mLayout(new QHBoxLayout(this))
{
    setFixedHeight(20);
    setFrameStyle(QFrame::Box);
    setContentsMargins(0, 1, 0, 1);
    mLayout->setContentsMargins(10, 1, 10, 1);
    buildLabels();
}

void ClipInfoWidget::setTexts(const QStringList& texts)
{
    mTexts = texts;
    buildLabels();
}

void ClipInfoWidget::buildLabels()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of here.
    // Stretches have no widget. Hiding comes first because deleteLater() leaves the old label
    // alive until the event loop runs.
    while (QLayoutItem* item = mLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const QString& text : mTexts) {
        auto* label = new QLabel(text, this);
        QFont font = label->font();
        font.setPointSize(scaledFontSize(10));
        label->setFont(font);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        mLayout->addWidget(label);
        // Compares the text and not the position: for A, B, A only B is followed by a stretch.
        if (text != mTexts.last()) {
            mLayout->addStretch(1);
        }
    }
}
