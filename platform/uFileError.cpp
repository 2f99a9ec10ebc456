/*
 * Maps an errno value to a short Russian reason for a failed write, with related codes sharing one
 * text.
 */
#include "platform/uFileError.h"

#include <cerrno>

QString FileErrorReason(int err, const QString& systemText)
{
    switch (err) {
    case ENOSPC:
#ifdef EDQUOT
    // Guarded because not every platform defines this code; an exhausted quota reads as a full
    // disk.
    case EDQUOT:
#endif
        return QStringLiteral("на диске нет места");
    case EFBIG: return QStringLiteral("файл больше допустимого системой размера");
    case EACCES:
    case EPERM: return QStringLiteral("нет права записи");
    case EROFS: return QStringLiteral("диск доступен только для чтения");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("такой папки нет");
    case EISDIR: return QStringLiteral("под этим именем уже есть папка");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя файла");
    case EIO: return QStringLiteral("ошибка ввода-вывода устройства");
    default:
        // Other codes keep the system's own text in brackets when there is some.
        return systemText.isEmpty() ? QStringLiteral("ошибка записи")
                                    : QStringLiteral("ошибка записи (%1)").arg(systemText);
    }
}
