#pragma once

#include "Presentation/FileSystem/ClipRowInfo.h"

#include <QModelIndex>
#include <QObject>
#include <QString>

#include <optional>

// Finds out, asynchronously, the state of the clips a file browser tree shows. GUI thread.
class IClipRowInfoProvider : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The clip's state when it is known now; never blocks.
    virtual std::optional<ClipRowInfo> rowInfo(const QString& path) = 0;
    // Starts finding out the state of the clip a row of the tree's model shows; infoReady follows, at once
    // or later. The state is kept while the row is listed.
    virtual void requestInfo(const QString& path, const QModelIndex& row) = 0;

signals:
    void infoReady(QString path);
};
