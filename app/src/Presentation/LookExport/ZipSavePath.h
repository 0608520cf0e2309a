#pragma once

#include <QString>

class QWidget;

// The save dialog for a zip archive of the look export: started in the last used folder, filter
// "ZIP Archive (*.zip)", default suffix zip. An existing file is replaced only after the user agreed.
// GUI thread only; every dialog is modal.
namespace ZipSavePath {

enum class Outcome {
    // The path ends in ".zip" (any case) and is free or may be replaced; its folder is remembered.
    Chosen,
    // The dialog was cancelled, or the user kept an existing file.
    Cancelled,
    // The chosen name ends in another suffix; nothing is remembered.
    WrongSuffix,
};

struct Choice {
    Outcome outcome = Outcome::Cancelled;
    QString path;
};

Choice ask(QWidget* parent, const QString& caption);

// True when nothing stands at the path, or the user agreed to replace the file there.
bool confirmReplace(QWidget* parent, const QString& path);

} // namespace ZipSavePath
