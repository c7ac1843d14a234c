// The metafile canvas's text: fonts from the records, letters placed as the recorded program placed them.
#include "backdrop/metafile/canvas.h"
#include "backdrop/metafile/canvasshared.h"

#include <QFontMetricsF>
#include <QRawFont>

#include <cmath>

using namespace canvasdetail;

namespace {

constexpr qreal kMaxFontPixels = 8192;
// How far letters may be stretched across (or squeezed) before they are drawn as outlines.
constexpr qreal kMaxLetterStretch = 16;

} // namespace

// The letters that glyph numbers stand for, read back through the font's own character map. Glyphs are
// numbered by each font file its own way, so only the font the file names can be read: under any other font
// the numbers give nothing (rather than wrong letters), as do numbers no letter maps to.
QString MetafileCanvas::lettersForGlyphs(const QFont &font, const QString &glyphs)
{
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName().compare(m_dc.font.face, Qt::CaseInsensitive) != 0)
        return {};
    const QString key = raw.familyName() + QLatin1Char('/') + raw.styleName();
    auto found = m_glyphLetters.find(key);
    if (found == m_glyphLetters.end()) {
        // Every letter of the basic plane once, surrogates left out; the first letter of a glyph wins.
        QString all;
        all.reserve(0xF800);
        for (char32_t c = 0x20; c <= 0xFFFD; ++c)
            if (c < 0xD800 || c > 0xDFFF)
                all.append(QChar(char16_t(c)));
        const QList<quint32> indexes = raw.glyphIndexesForString(all);
        QHash<quint32, QChar> letters;
        for (qsizetype i = 0; i < indexes.size() && i < all.size(); ++i)
            if (indexes[i] != 0 && !letters.contains(indexes[i]))
                letters.insert(indexes[i], all[i]);
        found = m_glyphLetters.insert(key, letters);
    }
    QString text;
    text.reserve(glyphs.size());
    for (QChar glyph : glyphs) {
        const auto letter = found->constFind(glyph.unicode());
        if (letter == found->constEnd())
            return {};
        text.append(*letter);
    }
    return text;
}

void MetafileCanvas::textOut(QPointF reference, const QString &recorded, const QList<qreal> &dx, quint32 options,
                             const QRectF &rect)
{
    const QTransform t = fullTransform();
    if (!prepare(t))
        return;
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.setBackgroundMode(Qt::TransparentMode);
    const bool hasRect = (options & (gdi::EtoOpaque | gdi::EtoClipped)) && !rect.normalized().isEmpty()
        && withinReach(t.mapRect(rect.normalized()));
    if (hasRect && (options & gdi::EtoOpaque) && spend(t.mapRect(rect.normalized()))) {
        m_painter.fillRect(rect.normalized(), colourOf(m_dc.bkColour));
        ++m_drawn;
    }
    if (recorded.isEmpty() || !m_canDrawText)
        return;

    const qreal scaleX = std::hypot(t.m11(), t.m12());
    const qreal scaleY = std::hypot(t.m21(), t.m22());
    if (!(scaleX > 0) || !(scaleY > 0))
        return;
    const QPointF origin = (m_dc.textAlign & gdi::TaUpdateCp) ? m_dc.current : reference;
    const QPointF at = t.map(origin);
    if (!withinReach(QRectF(at, QSizeF(0, 0))))
        return;

    // Font heights are logical: negative gives the letters' height, positive the whole line's.
    const MetafileFont &mf = m_dc.font;
    QFont font;
    if (!mf.face.isEmpty())
        font.setFamily(mf.face);
    font.setWeight(QFont::Weight(qBound(100, mf.weight == 0 ? 400 : mf.weight, 900)));
    font.setItalic(mf.italic);
    font.setUnderline(mf.underline);
    font.setStrikeOut(mf.strikeOut);
    qreal pixels = mf.height == 0 ? 16 * std::hypot(m_base.m21(), m_base.m22()) : qAbs(qreal(mf.height)) * scaleY;
    pixels = qBound<qreal>(1, pixels, kMaxFontPixels);
    font.setPixelSize(qMax(1, qRound(pixels)));
    if (mf.height > 0) {
        const qreal line = QFontMetricsF(font).height();
        if (line > 0)
            font.setPixelSize(qBound(1, qRound(pixels * pixels / line), int(kMaxFontPixels)));
    }
    const QFontMetricsF metrics(font);
    const QString text = (options & gdi::EtoGlyphIndex) ? lettersForGlyphs(font, recorded) : recorded;
    if (text.isEmpty())
        return;

    // Advances in the text's own frame, where one unit is 1/scaleY logical units across.
    const bool spaced = dx.size() >= text.size();
    qreal width = 0;
    if (spaced) {
        for (qsizetype i = 0; i < text.size(); ++i)
            width += dx[i] * scaleY;
    } else {
        width = metrics.horizontalAdvance(text);
    }
    qreal x = 0;
    if ((m_dc.textAlign & gdi::TaCenter) == gdi::TaCenter)
        x = -width / 2;
    else if (m_dc.textAlign & gdi::TaRight)
        x = -width;
    if (!spend(QRectF(at.x() - qAbs(width) * scaleX / scaleY, at.y() - pixels * 2, 2 * qAbs(width) * scaleX / scaleY,
                      pixels * 4)))
        return;
    qreal baseline = metrics.ascent();
    if ((m_dc.textAlign & gdi::TaBaseline) == gdi::TaBaseline)
        baseline = 0;
    else if (m_dc.textAlign & gdi::TaBottom)
        baseline = -metrics.descent();

    m_painter.save();
    if (hasRect && (options & gdi::EtoClipped))
        m_painter.setClipRect(rect.normalized(), Qt::IntersectClip);
    // Letters stand upright in the picture whatever way the units run; they turn with the world transform
    // and the font's escapement, and stretch with the picture across.
    m_painter.resetTransform();
    m_painter.translate(at);
    m_painter.rotate(std::atan2(t.m12(), t.m11()) * 180 / M_PI - mf.escapement / 10.0);
    m_painter.scale(scaleX / scaleY, 1);
    if (m_dc.bkMode == gdi::Opaque)
        m_painter.fillRect(QRectF(x, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
                           colourOf(m_dc.bkColour));
    m_painter.setFont(font);
    m_painter.setPen(colourOf(m_dc.textColour));
    // Letters stretched far out of shape (a picture many times wider than tall in its units) are filled as
    // outlines: Qt's cache of drawn letters fails on such shapes and can bring the program down.
    const qreal stretch = scaleX / scaleY;
    const bool asOutlines = stretch > kMaxLetterStretch || stretch < 1 / kMaxLetterStretch;
    const auto drawLetters = [&](QPointF p, const QString &letters) {
        if (!asOutlines) {
            m_painter.drawText(p, letters);
            return;
        }
        QPainterPath outline;
        outline.addText(p, font, letters);
        m_painter.fillPath(outline, colourOf(m_dc.textColour));
    };
    if (spaced) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            drawLetters(QPointF(x, baseline), text.mid(i, pair ? 2 : 1));
            x += dx[i] * scaleY;
            if (pair)
                x += dx[++i] * scaleY;
        }
    } else {
        drawLetters(QPointF(x, baseline), text);
    }
    m_painter.restore();
    ++m_drawn;
    if (m_dc.textAlign & gdi::TaUpdateCp)
        m_dc.current.rx() += width / scaleY;
}

MetafileObject fontAt(const RecordReader &r, qint64 offset, qint64 fieldBytes)
{
    const auto field = [&](int i) {
        return fieldBytes == 2 ? qint32(r.i16(offset + 2 * i)) : r.i32(offset + 4 * i);
    };
    MetafileObject o;
    o.kind = MetafileObject::Kind::Font;
    o.font.height = field(0);
    o.font.width = field(1);
    o.font.escapement = field(2);
    o.font.weight = field(4); // field 3, each letter's own angle, is not drawn: letters stand along the line
    const qint64 flags = offset + 5 * fieldBytes;
    o.font.italic = r.u8(flags) != 0;
    o.font.underline = r.u8(flags + 1) != 0;
    o.font.strikeOut = r.u8(flags + 2) != 0;
    return o;
}
