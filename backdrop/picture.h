// A backdrop picture: loaded from a file by its extension, decoded when first drawn, at the size it is shown.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>

class Picture
{
public:
    virtual ~Picture() = default;

    // The picture's own size in pixels (a JPEG's full size, a metafile's frame).
    virtual QSize size() const = 0;

    // An image of the picture for drawing stretched over an area of deviceSize pixels: at least that large in
    // both directions where the picture allows (a JPEG is decoded at the smallest DCT scale that covers it),
    // never larger than needed. Returns a null image when the pixels cannot be decoded.
    virtual QImage imageFor(const QSize &deviceSize) = 0;
};

// The kinds of picture a backdrop can be, chosen from the file name's extension alone.
enum class PictureKind { None, Bitmap, Icon, EnhancedMetafile, Metafile, Jpeg };

// The kind the extension names, in any letter case: bmp, ico, emf, wmf, jpeg, jpg; None for any other
// extension or none at all.
PictureKind pictureKindFor(const QByteArray &path);

// Loads the picture at path (8-bit file name bytes). The kind comes from the extension, in any letter case:
// bmp, ico, emf, wmf, jpeg, jpg; no other. Returns null when the extension is not accepted, the file cannot
// be read, or it is not a picture of its kind: the caller then keeps the picture it had.
std::shared_ptr<Picture> loadPicture(const QByteArray &path);

// A JPEG held in memory (the built-in backdrop): the header is read now, the pixels when first drawn.
std::shared_ptr<Picture> loadJpegPicture(const QByteArray &bytes);
