#pragma once

#include <QString>

class QWidget;

// Where a window stood and how big it was, kept between runs for each screen it was on, as
// desktop programs do: back on a screen, it comes back where it was there.
class CWindowPlacement
{
public:
    explicit CWindowPlacement(QString file) : m_strFile(std::move(file)) {}

    // kelvane/window.conf in the user's XDG config folder.
    static QString DefaultFile();

    // Puts the window where it was last on a screen that is there now, preferring the one
    // it was on last; false, and the window as it is, when none is known.
    bool Restore(QWidget* window) const;
    // Keeps the window's place for the screen it is on. A place that cannot be written is
    // lost, and nothing else.
    void Save(const QWidget* window) const;

private:
    QString m_strFile;
};
