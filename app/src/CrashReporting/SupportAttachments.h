#pragma once

#include <QStringList>
#include <QtGlobal>

// What a support message may carry: the form refuses beyond these, and a kept message is bounded
// by them again when it is written and when it is sent.
namespace SupportAttachments {

inline constexpr int kMaxFiles = 3;
inline constexpr qint64 kMaxTotalBytes = 5 * 1024 * 1024;

} // namespace SupportAttachments

// "txt", "json", "jpg", "png": what the form accepts as attachments.
const QStringList& allowedAttachmentSuffixes();
