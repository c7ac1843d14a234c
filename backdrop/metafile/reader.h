// A bounds-checked little-endian reader over one metafile record (or header): no read leaves its bytes.
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <cstring>

// Every accessor checks its offset against the record's bytes and gives 0 (or an empty view) outside them,
// so a count or offset taken from the file can never lead a read past the record. Callers test has()
// first to tell a damaged record from a sound one.
class RecordReader
{
public:
    RecordReader() = default;
    explicit RecordReader(QByteArrayView bytes) : m_bytes(bytes) {}

    qint64 size() const { return m_bytes.size(); }

    // True when length bytes from offset lie wholly inside the record. Wide arithmetic: counts from the
    // file are 32-bit and their products must not wrap.
    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= size() && length <= size() - offset;
    }

    quint8 u8(qint64 offset) const { return has(offset, 1) ? quint8(m_bytes[offset]) : 0; }
    quint16 u16(qint64 offset) const { return quint16(u8(offset) | (u8(offset + 1) << 8)); }
    qint16 i16(qint64 offset) const { return qint16(u16(offset)); }
    quint32 u32(qint64 offset) const
    {
        if (!has(offset, 4))
            return 0;
        return quint32(u8(offset)) | (quint32(u8(offset + 1)) << 8) | (quint32(u8(offset + 2)) << 16)
            | (quint32(u8(offset + 3)) << 24);
    }
    qint32 i32(qint64 offset) const { return qint32(u32(offset)); }
    float f32(qint64 offset) const
    {
        const quint32 bits = u32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // The bytes [offset, offset + length), or an empty view when they are not all present.
    QByteArrayView bytes(qint64 offset, qint64 length) const
    {
        return has(offset, length) ? m_bytes.sliced(offset, length) : QByteArrayView();
    }
    RecordReader sub(qint64 offset, qint64 length) const { return RecordReader(bytes(offset, length)); }

private:
    QByteArrayView m_bytes;
};
