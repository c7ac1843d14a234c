// Playing metafile records onto a painter: the enhanced format and the older Windows format.
#pragma once

#include <QByteArrayView>
#include <QPainter>
#include <QSize>

// How far a playback got: whether the records ran to their end record, and how many drew something.
struct MetafilePlayback
{
    bool reachedEnd = false;
    int drawn = 0;
};

// The picture's size in pixels at 96 dots per inch, from the header alone; an empty size when the bytes
// do not start as a metafile of that kind.
QSize emfPictureSize(QByteArrayView bytes);
QSize wmfPictureSize(QByteArrayView bytes);

// Plays the records so that the metafile's frame fills an image of imageSize pixels. A damaged record
// ends the playback; what was drawn before it stays drawn.
MetafilePlayback playEmf(QByteArrayView bytes, QPainter &painter, QSize imageSize);
MetafilePlayback playWmf(QByteArrayView bytes, QPainter &painter, QSize imageSize);
