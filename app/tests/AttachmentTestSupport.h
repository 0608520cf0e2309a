#pragma once

#include "TestHome.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

// A folder of files for attachment tests, inside the test's temporary home.
class AttachmentFiles {
public:
    explicit AttachmentFiles(const QString& root) : mFolder(root + QStringLiteral("/attachments"))
    {
        QDir().mkpath(mFolder);
    }

    QString folder() const { return mFolder; }

    // Writes the bytes under the name and returns the absolute path.
    QString write(const QString& name, const QByteArray& bytes = QByteArrayLiteral("notes\n")) const
    {
        QFile file(mFolder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        EXPECT_EQ(file.write(bytes), bytes.size());
        return file.fileName();
    }

    QString missing(const QString& name) const { return mFolder + QLatin1Char('/') + name; }

private:
    QString mFolder;
};

// Drag data holding file URLs of the paths, as a file manager puts them on a drag.
inline std::unique_ptr<QMimeData> fileUrls(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

// A small PNG image, made by Qt's own writer.
inline QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
