#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

namespace DropUrls {

// The local file paths of dropped URLs, in order. URLs that name no local file (http, an empty
// URL) are left out, so they never take a place in a table or count toward its limit.
QStringList localFiles(const QList<QUrl>& urls);

} // namespace DropUrls
