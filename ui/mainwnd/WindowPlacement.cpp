#include "mainwnd/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

namespace
{

// A screen by its name and size: the same monitor at another resolution is another place.
QString ScreenKey(const QScreen* screen)
{
    const QSize size = screen->geometry().size();
    QString name = screen->name();
    // QSettings takes '/' and '\' for groups.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("%1 %2x%3").arg(name).arg(size.width()).arg(size.height());
}

const QString kLast = QStringLiteral("last");
const QString kScreens = QStringLiteral("screens");

} // namespace

QString CWindowPlacement::DefaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kelvane/window.conf");
}

bool CWindowPlacement::Restore(QWidget* window) const
{
    QSettings settings(m_strFile, QSettings::IniFormat);
    QStringList keys;
    for (const QScreen* screen : QGuiApplication::screens())
        keys << ScreenKey(screen);
    const QString last = settings.value(kLast).toString();
    // The screen it was on last, else the first one there now that it was ever on.
    if (keys.contains(last))
        keys.prepend(last);
    settings.beginGroup(kScreens);
    for (const QString& key : keys)
    {
        const QByteArray geometry = settings.value(key).toByteArray();
        // Qt keeps a restored window on a screen that is there, with its title bar in sight.
        if (!geometry.isEmpty() && window->restoreGeometry(geometry))
            return true;
    }
    return false;
}

void CWindowPlacement::Save(const QWidget* window) const
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    QSettings settings(m_strFile, QSettings::IniFormat);
    const QString key = ScreenKey(screen);
    settings.setValue(kLast, key);
    settings.setValue(kScreens + QLatin1Char('/') + key, window->saveGeometry());
}
