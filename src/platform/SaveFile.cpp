#include "platform/SaveFile.h"

#include <QSaveFile>

namespace tandemo {

bool commitWhole(QSaveFile& file, const QByteArray& bytes) {
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        file.commit(); // discards the new contents, ends the write
        return false;
    }
    return file.commit();
}

} // namespace tandemo
