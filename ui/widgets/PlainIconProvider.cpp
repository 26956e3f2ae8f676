/*
 * Fetches three icons once at construction, then picks the icon and type name by whether an entry
 * is a root, a folder or anything else.
 */
#include "widgets/PlainIconProvider.h"

#include <QFileInfo>

CPlainIconProvider::CPlainIconProvider()
    : m_file(QFileIconProvider::icon(File)), m_folder(QFileIconProvider::icon(Folder)),
      m_drive(QFileIconProvider::icon(Drive))
{
}

QIcon CPlainIconProvider::icon(const QFileInfo& info) const
{
    // A root is a folder too, so it is tested first.
    if (info.isRoot())
        return m_drive;
    return info.isDir() ? m_folder : m_file;
}

QString CPlainIconProvider::type(const QFileInfo& info) const
{
    if (info.isRoot())
        return QStringLiteral("Drive");
    if (info.isDir())
        return QStringLiteral("Folder");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File")
                            : QStringLiteral("%1 file").arg(suffix.toUpper());
}
