/*
 * Joins the model and the view: an edit travels from view to model, and the value the model
 * accepted travels back to the view's controls. Results pass through to the view and the last one
 * is kept, so the caption and the saved image describe the figures on show.
 */
#include "Presentation/Scopes/ScopesPresenter.h"

#include "Presentation/Scopes/ScopesModel.h"
#include "Presentation/Scopes/ScopesView.h"

#include "Utils/TimecodeUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <limits>

ScopesPresenter::ScopesPresenter(ScopesModel* model, ScopesView* view, QObject* parent)
    : QObject(parent)
    , mModel(model)
    , mView(view)
{
    mView->showSettings(mModel->settings());
    connect(mView, &ScopesView::settingsEdited, mModel, &ScopesModel::setSettings);
    connect(mModel, &ScopesModel::settingsChanged, mView, &ScopesView::showSettings);
    connect(mView, &ScopesView::copyRequested, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(mView->statisticsText());
    });
}

void ScopesPresenter::showResult(const ScopesResult& result)
{
    // Kept before the signal goes out, so a slot of resultShown already gets the new frame from
    // captionText() and savedImage().
    mLast = result;
    mView->showResult(result, timecodeOf(result.statisticsFrameNumber));
    emit resultShown();
}

QString ScopesPresenter::timecodeOf(std::uint64_t frameNumber) const
{
    // Frame indices past the int range count as its last.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    // Both terms are capped before the addition, so the 64-bit sum can't wrap; a start of 1000 and
    // frame 24 give index 1024.
    const std::uint64_t index = std::min(std::min(mClip.startFrameNumber, limit) + std::min(frameNumber, limit), limit);
    return QString::fromStdString(TimecodeUtils::toString(
        TimecodeUtils::fromFrameIndex(static_cast<int>(index), mClip.dropFrame, mClip.frameRate), mClip.dropFrame));
}

QString ScopesPresenter::captionText() const
{
    return QStringLiteral("%1  TC %2  frame %3  %4  %5")
        .arg(mClip.name, timecodeOf(mLast.frameNumber))
        .arg(mLast.frameNumber)
        .arg(mLast.source, mLast.colourSpace);
}

QImage ScopesPresenter::savedImage() const
{
    QImage image = mView->panesImage();
    // A result with a message gives a null image, as do panes without pictures.
    if (image.isNull() || !mLast.message.isEmpty())
        return {};
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const QString text = captionText();
    // Padding of 4 and 2 pixels a side: a 200 x 14 text gets a 208 x 18 box.
    const QRect box = p.fontMetrics().boundingRect(text).adjusted(-4, -2, 4, 2);
    const QRect at(image.width() - box.width() - 4, image.height() - box.height() - 4, box.width(), box.height());
    p.fillRect(at, QColor(0, 0, 0, 200));
    p.setPen(Qt::white);
    p.drawText(at, Qt::AlignCenter, text);
    return image;
}
