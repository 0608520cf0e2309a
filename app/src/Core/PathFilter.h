#pragma once

#include <QString>

namespace DalvQt {

// Reduces every file-system path in a message to its bare file name (a path without an extension
// disappears) and folds the message into one line of single blanks.
QString stripPaths(const QString& text);

} // namespace DalvQt
