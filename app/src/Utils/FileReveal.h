#pragma once

#include <QString>

#include <functional>

// Shows a file in the desktop's file manager: the file manager's D-Bus ShowItems call
// (org.freedesktop.FileManager1), or, when no file manager answers it, the file's folder opened through
// the desktop's URL handler. The path is handed over as a file URL, never to a command line. GUI thread.
namespace FileReveal {

void reveal(const QString& filePath);

// Replaces the reveal for tests; an empty function restores the desktop's.
void setRevealHandler(std::function<void(const QString& filePath)> handler);

} // namespace FileReveal
