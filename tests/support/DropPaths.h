#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <cctype>
#include <string>
#include <vector>

// A file: URL as a file manager writes it, every byte outside the plain ones escaped.
inline QByteArray FileUrl(const std::string& path)
{
    QByteArray url = "file://";
    for (unsigned char c : path)
    {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            url += static_cast<char>(c);
        else
            url += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    }
    return url;
}

// Drops the paths on a window the way a file manager does: a text/uri-list, and lets the
// window take them. True when the window accepted the drag.
inline bool DropPaths(QWidget& window, const std::vector<std::string>& paths)
{
    QByteArray list = "# dropped by a test\r\n";
    for (const std::string& path : paths)
        list += FileUrl(path) + "\r\n";
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), list);
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    // The window takes the files once the drop itself has ended.
    QApplication::processEvents();
    return true;
}
