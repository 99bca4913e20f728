#pragma once

#include <QByteArray>

class QSaveFile;

namespace tandemo {

// Writes `bytes` into `file` (a QSaveFile, opened) and puts it in place of the
// file it replaces. When the disk refuses any of the bytes, nothing is replaced
// and the answer is false: on a full disk the refusal may only show once the
// buffer is flushed, and a plain commit would then put an empty file where the
// saved one was.
bool commitWhole(QSaveFile& file, const QByteArray& bytes);

} // namespace tandemo
