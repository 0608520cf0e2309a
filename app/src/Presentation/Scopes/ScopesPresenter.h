#pragma once

#include "Presentation/Scopes/ScopesResult.h"

#include <QObject>
#include <QString>

class ScopesModel;
class ScopesView;

// Between the Scopes dock's view and model: edits go to the model, figures and the model's state to the view,
// Copy puts the statistics on the clipboard. GUI thread.
class ScopesPresenter : public QObject {
    Q_OBJECT
public:
    ScopesPresenter(ScopesModel* model, ScopesView* view, QObject* parent = nullptr);

    void showResult(const ScopesResult& result);
    // The clip name and timecode the saved image carries in its corner.
    void setFrameCaption(const QString& caption) { mCaption = caption; }
    // The panes with the caption (clip, timecode, source, colour space) in the corner; null before any figures.
    QImage savedImage() const;

private:
    ScopesModel* mModel;
    ScopesView* mView;
    QString mCaption;
    ScopesResult mLast;
};
