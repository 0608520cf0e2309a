#pragma once

#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QSize>
#include <QString>

// One input-crop choice of a clip: its name in the input-crop box and the crop it selects.
struct CropModel {
    QString name;
    QSize size;
    QPoint offset;

    friend bool operator==(const CropModel&, const CropModel&) = default;
};

Q_DECLARE_METATYPE(CropModel)
