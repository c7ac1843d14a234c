// The stretched picture: fills its box with its picture, distorted to fit, with no smoothing.
#pragma once

#include "backdrop/picture.h"

#include <QImage>
#include <QWidget>
#include <memory>

class TImage : public QWidget
{
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    std::shared_ptr<Picture> picture() const { return m_picture; }
    void setPicture(std::shared_ptr<Picture> picture); // repaints at once

    // The picture scaled to the widget's size in device pixels, as last drawn (null before the first draw).
    const QImage &scaledCopy() const { return m_scaled; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize deviceSize() const;
    void rebuildScaledCopy();

    std::shared_ptr<Picture> m_picture;
    QImage m_scaled; // kept so that repainting a small region does not scale the whole picture again
    QSize m_scaledSize;          // the device size m_scaled was made for
    bool m_scaledValid = false;  // false after the picture or the size changed
};
