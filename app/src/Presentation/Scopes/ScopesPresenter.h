#pragma once

#include "Presentation/Scopes/ScopesResult.h"

#include <QObject>
#include <QString>

#include <cstdint>

class ScopesModel;
class ScopesView;

// Between the Scopes dock's view and model: edits go to the model, figures and the model's state to the view,
// Copy puts the statistics on the clipboard. GUI thread.
class ScopesPresenter : public QObject {
    Q_OBJECT
public:
    ScopesPresenter(ScopesModel* model, ScopesView* view, QObject* parent = nullptr);

    void showResult(const ScopesResult& result);
    // The clip whose frames are measured, for the saved image's corner: its name, and how a frame's number
    // becomes its timecode (the clip's first frame number, drop-frame counting, its rate), as the transport
    // strip counts it. No clip: an empty name.
    struct CaptionClip {
        QString name;
        std::uint64_t startFrameNumber = 0;
        bool dropFrame = false;
        double frameRate = 0;
    };
    void setCaptionClip(const CaptionClip& clip) { mClip = clip; }
    // "<clip>  TC hh:mm:ss:ff  frame <n>  <source>  <colour space>" of the figures shown last.
    QString captionText() const;
    // A frame's timecode as the transport strip shows it.
    QString timecodeOf(std::uint64_t frameNumber) const;
    // The panes with the caption in the corner; null before any figures.
    QImage savedImage() const;
    // The figures shown last.
    const ScopesResult& lastResult() const { return mLast; }

signals:
    // After each result reached the view (a frame's figures or a message).
    void resultShown();

private:
    ScopesModel* mModel;
    ScopesView* mView;
    CaptionClip mClip;
    ScopesResult mLast;
};
