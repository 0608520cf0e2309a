#pragma once

#include "DalvLib/Result.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>

#include <optional>
#include <string_view>

// The one sentence the viewer shows for a clip it cannot show: the file's name and why, from the
// error that refused it (not a camera clip and what is missing, damaged, unreadable, unsupported).
namespace ClipRefusal {

// failure: the clip library's error, or none when the reason is not known.
QString text(const QString& clipPath, const std::optional<DalvLib::Result>& failure);

// A failure met after the clip opened and its metadata was read (clip info, render chain, device,
// settings), from the error's text: a library error about the file's bytes is told as the file's
// fault, a lack of memory as such, anything else as the viewer's failure, with the error's words.
QString preparationText(const QString& clipPath, std::string_view message);
// The file's name as the file browser shows it: a frame sequence's pattern ("A001.%07d.qrv") becomes its
// range of frames ("A001.[0000001-0000048].qrv") as learnt for the path, else its frame numbers stand as
// "#######" ("A001.#######.qrv"); the folder is never listed here. Any thread.
QString sequenceName(const QString& clipPath);
// Learns the range of a sequence's pattern once per path, while its files are there, from a listing of
// its folder on a pool of its own (never Qt's global pool: a listing may hang on a share); the future
// gives the name (at once when it is known or the path is no pattern). Any thread.
QFuture<QString> learnSequenceName(const QString& clipPath);
// For tests: the names of a folder's files that match the filter, instead of the folder's listing; an
// empty function restores the listing.
using FolderLister = std::function<QStringList(const QString& folder, const QString& nameFilter)>;
void setFolderLister(FolderLister lister);

// A clip whose volume is not answering.
QString notAnsweringText(const QString& clipPath);

// A frame of the shown clip that can no longer be read.
QString frameText(const QString& clipPath, const std::optional<DalvLib::Result>& failure);

} // namespace ClipRefusal
