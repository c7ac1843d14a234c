// Test fixtures: tiny writers of enhanced and Windows metafile records, and bitmaps to embed in them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QString>

#include <initializer_list>
#include <optional>

namespace mf {

inline void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

inline void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

inline QByteArray ints(std::initializer_list<qint32> values)
{
    QByteArray b;
    for (qint32 v : values)
        put32(b, quint32(v));
    return b;
}

inline QByteArray shorts(std::initializer_list<qint16> values)
{
    QByteArray b;
    for (qint16 v : values)
        put16(b, quint16(v));
    return b;
}

inline QByteArray utf16(const QString &s)
{
    QByteArray b;
    for (QChar c : s)
        put16(b, c.unicode());
    return b;
}

inline QByteArray padded(QByteArray b, int to)
{
    while (b.size() % to != 0)
        b.append('\0');
    return b;
}

// A bitmap's info block (40-byte header and colour table) and its rows, stored bottom-up unless topDown.
struct Dib
{
    QByteArray info;
    QByteArray bits;
    QByteArray packed() const { return info + bits; }
};

// rows are given top row first, whatever order they are stored in. bpp 8 stores a colour table of the
// distinct colours; 24 and 32 store the colours themselves.
inline Dib makeDib(const QList<QList<QRgb>> &rows, int bpp, bool topDown = false)
{
    const int height = int(rows.size());
    const int width = int(rows.first().size());
    QList<QRgb> palette;
    if (bpp == 8) {
        for (const auto &row : rows)
            for (QRgb c : row)
                if (!palette.contains(c))
                    palette << c;
    }
    Dib d;
    put32(d.info, 40);
    put32(d.info, quint32(width));
    put32(d.info, quint32(topDown ? -height : height));
    put16(d.info, 1);
    put16(d.info, quint16(bpp));
    put32(d.info, 0); // uncompressed
    put32(d.info, 0);
    put32(d.info, 0);
    put32(d.info, 0);
    put32(d.info, quint32(palette.size()));
    put32(d.info, 0);
    for (QRgb c : palette) {
        d.info.append(char(qBlue(c)));
        d.info.append(char(qGreen(c)));
        d.info.append(char(qRed(c)));
        d.info.append('\0');
    }
    for (int i = 0; i < height; ++i) {
        const auto &row = rows[topDown ? i : height - 1 - i];
        QByteArray line;
        for (QRgb c : row) {
            if (bpp == 8) {
                line.append(char(palette.indexOf(c)));
            } else {
                line.append(char(qBlue(c)));
                line.append(char(qGreen(c)));
                line.append(char(qRed(c)));
                if (bpp == 32)
                    line.append('\0');
            }
        }
        d.bits += padded(line, 4);
    }
    return d;
}

// Enhanced metafile records, each a type, a length and its fields; finish() puts the header in front.
class EmfWriter
{
public:
    EmfWriter &add(quint32 type, const QByteArray &fields)
    {
        const QByteArray f = padded(fields, 4);
        put32(m_body, type);
        put32(m_body, quint32(8 + f.size()));
        m_body += f;
        ++m_records;
        return *this;
    }

    // The header of a picture on a 96-dpi reference device: the frame in hundredths of a millimetre.
    QByteArray finish(QRect frame = QRect(QPoint(0, 0), QPoint(5080, 2540)), bool withEnd = true,
                      QRect bounds = QRect(QPoint(0, 0), QPoint(191, 95))) const
    {
        QByteArray body = m_body;
        if (withEnd) {
            put32(body, 14);
            put32(body, 20);
            body += ints({0, 16, 20});
        }
        QByteArray h;
        put32(h, 1);
        put32(h, 88);
        h += ints({bounds.left(), bounds.top(), bounds.right(), bounds.bottom()});
        h += ints({frame.left(), frame.top(), frame.right(), frame.bottom()});
        put32(h, 0x464D4520);
        put32(h, 0x10000);
        put32(h, quint32(88 + body.size()));
        put32(h, quint32(m_records + 1 + (withEnd ? 1 : 0)));
        put16(h, 16); // handles
        put16(h, 0);
        h += ints({0, 0, 0, 960, 960, 254, 254});
        return h + body;
    }

private:
    QByteArray m_body;
    int m_records = 0;
};

// Windows metafile records: a length in words, a function, the parameters.
class WmfWriter
{
public:
    WmfWriter &add(quint16 function, const QByteArray &params)
    {
        const QByteArray p = padded(params, 2);
        put32(m_body, quint32(3 + p.size() / 2));
        put16(m_body, function);
        m_body += p;
        m_maxRecord = std::max<quint32>(m_maxRecord, quint32(3 + p.size() / 2));
        return *this;
    }
    WmfWriter &add(quint16 function, std::initializer_list<qint16> params) { return add(function, shorts(params)); }

    QByteArray finish(std::optional<QRect> placeable = std::nullopt, int unitsPerInch = 96,
                      bool withEnd = true) const
    {
        QByteArray body = m_body;
        if (withEnd) {
            put32(body, 3);
            put16(body, 0);
        }
        QByteArray out;
        if (placeable) {
            QByteArray p;
            put32(p, 0x9AC6CDD7);
            put16(p, 0);
            p += shorts({qint16(placeable->left()), qint16(placeable->top()), qint16(placeable->right() + 1),
                         qint16(placeable->bottom() + 1), qint16(unitsPerInch)});
            put32(p, 0);
            quint16 sum = 0;
            for (int i = 0; i < 10; ++i)
                sum ^= quint16(quint8(p[2 * i]) | (quint8(p[2 * i + 1]) << 8));
            put16(p, sum);
            out += p;
        }
        put16(out, 1);
        put16(out, 9);
        put16(out, 0x0300);
        put32(out, quint32((18 + body.size()) / 2));
        put16(out, 8); // objects
        put32(out, m_maxRecord);
        put16(out, 0);
        return out + body;
    }

private:
    QByteArray m_body;
    quint32 m_maxRecord = 3;
};

} // namespace mf
