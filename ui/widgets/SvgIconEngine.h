#pragma once

#include <QIconEngine>
#include <QSvgRenderer>

// An icon drawn from an SVG file at exactly the size asked for, in device pixels, so that it
// is sharp at any scale of the screen; no icon plugin of Qt's is needed.
class CSvgIconEngine : public QIconEngine
{
public:
    explicit CSvgIconEngine(const QString& fileName);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;
    // The sizes a window manager is offered for a window's icon.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;

private:
    QString m_strFileName;
    QSvgRenderer m_renderer;
};
