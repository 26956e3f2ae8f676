/*
 * Turns positions and sizes in dialog units into pixels for one font, which is measured once on
 * construction.
 */
#include "widgets/DialogUnits.h"

#include <QFontMetrics>

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    m_nAlphabetWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nLineHeight = metrics.height();
}

// With an alphabet width of 364, 50 units are 87.5 pixels, and (36400 + 208) / 416 gives 88.
int CDialogUnits::X(int units) const
{
    // units * (width / 52) / 4, rounded
    return static_cast<int>((static_cast<long long>(units) * m_nAlphabetWidth * 2 + 208) / 416);
}

int CDialogUnits::Y(int units) const
{
    return static_cast<int>((static_cast<long long>(units) * m_nLineHeight * 2 + 8) / 16);
}

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const
{
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
}
