/*
 * Renders an SVG file as an icon at the pixel size asked for. Painting goes through pixmap, which
 * draws onto a transparent image and lets the application's style derive the modes other than
 * normal from it. A file the renderer cannot use gives a blank image, counts as a null icon and
 * offers no sizes.
 */
#include "widgets/SvgIconEngine.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

CSvgIconEngine::CSvgIconEngine(const QString& fileName)
    : m_strFileName(fileName), m_renderer(fileName)
{
}

void CSvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                           QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // At a ratio of 1.5 a rect of 16 by 16 is rendered as 24 by 24 pixels; the ratio set on the
    // image afterwards tells Qt that these cover 16 by 16 logical units.
    QPixmap image = pixmap(rect.size() * scale, mode, state);
    image.setDevicePixelRatio(scale);
    painter->drawPixmap(rect, image);
}

QPixmap CSvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State)
{
    QPixmap image(size);
    image.fill(Qt::transparent);
    if (!m_renderer.isValid() || size.isEmpty())
        return image;
    {
        // The inner block ends the painter before the image is returned or handed to the style.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        m_renderer.render(&painter, QRectF(QPointF(0, 0), size));
    }
    if (mode != QIcon::Normal && qApp)
    {
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, image, &option);
    }
    return image;
}

QIconEngine* CSvgIconEngine::clone() const
{
    // The clone loads the file again by its name, since a QSvgRenderer is a QObject and cannot be
    // copied.
    return new CSvgIconEngine(m_strFileName);
}

QString CSvgIconEngine::key() const
{
    return QStringLiteral("kelvane-svg");
}

bool CSvgIconEngine::isNull()
{
    return !m_renderer.isValid();
}

QList<QSize> CSvgIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    if (!m_renderer.isValid())
        return {};
    QList<QSize> sizes;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
        sizes.push_back(QSize(side, side));
    return sizes;
}
