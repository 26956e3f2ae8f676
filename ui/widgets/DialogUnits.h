#pragma once

#include <QFont>
#include <QRect>

// Dialog units of a font: a quarter of the average width of A-Z and a-z across, an eighth
// of the line height down.
class CDialogUnits
{
public:
    explicit CDialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    // Each edge is mapped on its own, so neighbouring controls never gain a gap.
    QRect Rect(int x, int y, int cx, int cy) const;

private:
    int m_nAlphabetWidth; // of the 52 letters together
    int m_nLineHeight;
};
