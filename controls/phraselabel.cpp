// The phrase label: draws its caption with no background of its own, so the picture beneath shows through.
#include "controls/phraselabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

MnemonicText stripMnemonics(const QString &caption)
{
    MnemonicText out;
    out.text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption.at(i);
        if (c != QLatin1Char('&')) {
            out.text += c == QLatin1Char('\n') ? QChar(QChar::LineSeparator) : c;
            continue;
        }
        if (i + 1 >= caption.size())
            break; // a lone "&" at the end marks nothing and is not drawn
        if (caption.at(i + 1) == QLatin1Char('&')) {
            out.text += QLatin1Char('&');
            ++i;
        } else {
            out.underlined.push_back(int(out.text.size()));
        }
    }
    return out;
}

TPhraseLabel::TPhraseLabel(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // No background fill: whatever lies beneath the box shows between the letters.
    setAutoFillBackground(false);
}

void TPhraseLabel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void TPhraseLabel::setFontName(const QString &name)
{
    if (name == m_fontName)
        return;
    m_fontName = name;
    update();
}

void TPhraseLabel::setBold(bool bold)
{
    if (bold == m_bold)
        return;
    m_bold = bold;
    update();
}

void TPhraseLabel::setFontSize(int points)
{
    if (points == m_fontSize)
        return;
    m_fontSize = points;
    update();
}

void TPhraseLabel::setColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QFont TPhraseLabel::drawFont() const
{
    QFont f(m_fontName);
    f.setBold(m_bold);
    // A size below zero is a height in pixels (the pulse can shrink a phrase that far); zero keeps the
    // default size of the font.
    if (m_fontSize > 0)
        f.setPointSize(m_fontSize);
    else if (m_fontSize < 0)
        f.setPixelSize(-m_fontSize);
    else if (font().pixelSize() > 0)
        f.setPixelSize(font().pixelSize());
    else
        f.setPointSizeF(font().pointSizeF());
    return f;
}

void TPhraseLabel::paintEvent(QPaintEvent *)
{
    if (m_caption.isEmpty())
        return;
    const MnemonicText shown = stripMnemonics(m_caption);
    const QFont font = drawFont();
    const QFontMetricsF fm(font, this);

    // Lines are laid out from the left, so that tabs go to their stops (every eight average characters from
    // the line's start), and each line is then centred as a whole. Qt's own centred drawing would turn the
    // tabs into single spaces.
    QTextLayout layout(shown.text, font, this);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTabStopDistance(8 * fm.averageCharWidth());
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> underlines;
    for (int at : shown.underlined) {
        QTextLayout::FormatRange range;
        range.start = at;
        range.length = 1;
        range.format.setFontUnderline(true);
        underlines.push_back(range);
    }
    layout.setFormats(underlines);

    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (y >= height() + line.height())
            break; // further lines would fall wholly below the box
    }
    layout.endLayout();

    QPainter p(this);
    p.setPen(resolveColor(m_color, palette()));
    p.setClipRect(rect());
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        line.draw(&p, QPointF(qRound((width() - line.naturalTextWidth()) / 2), 0));
    }
}

void TPhraseLabel::mousePressEvent(QMouseEvent *event)
{
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void TPhraseLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a press like any other: it steps the phrase once more.
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}
