#pragma once

#include <QByteArray>
#include <QString>

class QFileSystemModel;

namespace FileBrowserTesting {

// The widget application with the embedded resources and the counting factory; once per process.
void ensureBrowserApplication();

// Counts, per path, how often the clip library was asked to open an .mxf file (a factory tried first
// that declines every path). Registered once per process.
int mxfOpens(const QString& path);
void registerCountingFactory();

// Writes small synthetic clips: finalised, or cut short before the footer (needs recovery).
void writeClip(const QString& path, bool finalise);
void writeBytes(const QString& path, const QByteArray& bytes);
QByteArray sha256Of(const QString& path);

// Waits until the model lists at least `rows` entries in the folder (fetching it first).
bool waitForRows(QFileSystemModel& model, const QString& folder, int rows);

} // namespace FileBrowserTesting
