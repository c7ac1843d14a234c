// The stretched picture: keeps one copy scaled to the widget's device pixels and copies regions of it.
#include "controls/image.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

TImage::TImage(QWidget *parent) : QWidget(parent)
{
}

void TImage::setPicture(std::shared_ptr<Picture> picture)
{
    m_picture = std::move(picture);
    m_scaled = QImage();
    m_scaledValid = false;
    update();
}

QSize TImage::deviceSize() const
{
    const qreal dpr = devicePixelRatioF();
    return {int(std::lround(width() * dpr)), int(std::lround(height() * dpr))};
}

void TImage::rebuildScaledCopy()
{
    m_scaledValid = true;
    m_scaledSize = deviceSize();
    m_scaled = QImage();
    if (!m_picture || m_scaledSize.isEmpty())
        return;
    QImage source = m_picture->imageFor(m_scaledSize);
    if (source.isNull())
        return;
    // Plain pixel dropping and repeating, never smoothing, in both directions regardless of aspect ratio.
    QImage scaled = source.size() == m_scaledSize
        ? source
        : source.scaled(m_scaledSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_scaled = scaled.convertToFormat(scaled.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                : QImage::Format_RGB32);
    m_scaled.setDevicePixelRatio(devicePixelRatioF());
}

void TImage::paintEvent(QPaintEvent *event)
{
    if (!m_picture)
        return;
    if (!m_scaledValid || m_scaledSize != deviceSize())
        rebuildScaledCopy();
    if (m_scaled.isNull())
        return;

    QPainter p(this);
    const qreal dpr = m_scaled.devicePixelRatio();
    // Only the region asked for is copied; the copy already has the widget's size, so nothing is scaled.
    for (const QRect &r : event->region()) {
        const QRectF source(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
        p.drawImage(QRectF(r), m_scaled, source);
    }
}

void TImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The copy of the old size is of no more use; the next paint scales afresh.
    m_scaled = QImage();
    m_scaledValid = false;
    update();
}
