// Device-independent bitmaps embedded in metafile records: header checks, then Qt's bitmap reader.
#pragma once

#include <QByteArrayView>
#include <QImage>

// A bitmap from its info block (header and colour table) and its pixel bytes, as an enhanced metafile
// stores them apart. Null when the header is not a bitmap's, the depth or compression is not one we draw,
// or the pixel bytes are fewer than the rows need.
QImage decodeDib(QByteArrayView info, QByteArrayView bits);

// A bitmap stored packed, info block followed at once by the pixels, as a Windows metafile stores it.
QImage decodePackedDib(QByteArrayView packed);

// True when the bitmap's rows are stored from the bottom up, as most are: a core header always, a larger
// one when its height is positive. Source rectangles in the records count rows from the lowest then.
bool dibRowsBottomUp(QByteArrayView info);

// A 32-bit bitmap whose fourth byte is alpha, premultiplied, as a blend record stores it; other bitmaps as
// decodeDib gives them (opaque).
QImage decodeDibWithAlpha(QByteArrayView info, QByteArrayView bits);
