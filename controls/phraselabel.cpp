// The phrase label: draws its caption with no background of its own, so the picture beneath shows through.
#include "controls/phraselabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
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
    relayout();
}

void TPhraseLabel::setFontName(const QString &name)
{
    if (name == m_fontName)
        return;
    m_fontName = name;
    relayout();
}

void TPhraseLabel::setBold(bool bold)
{
    if (bold == m_bold)
        return;
    m_bold = bold;
    relayout();
}

void TPhraseLabel::setFontSize(int points)
{
    if (points == m_fontSize)
        return;
    m_fontSize = points;
    relayout();
}

void TPhraseLabel::setColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update(m_inkRect); // only the letters change colour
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

void TPhraseLabel::relayout()
{
    const QRect before = m_inkRect;
    const QFont font = drawFont();
    const QFontMetricsF fm(font, this);
    // A phrase far longer than the box can show (a list may hold one line of millions of letters) is laid out
    // only as far as the box could hold if every letter were a quarter of the font's average width, so that a
    // tick costs what can be seen, not what the file holds. Each "&&" stands for one letter, so twice that
    // many characters of the caption suffice.
    const qreal narrowest = qMax(1.0, fm.averageCharWidth() / 4);
    const qsizetype shownLimit = qMax<qsizetype>(
        4096, qsizetype(width() / narrowest + 1) * qsizetype(height() / qMax(1.0, fm.lineSpacing()) + 2));
    MnemonicText shown =
        stripMnemonics(m_caption.size() > 2 * shownLimit ? m_caption.left(2 * shownLimit) : m_caption);
    if (shown.text.size() > shownLimit) {
        const qsizetype cut = shown.text.at(shownLimit - 1).isHighSurrogate() ? shownLimit - 1 : shownLimit;
        shown.text.truncate(cut);
        shown.underlined.removeIf([cut](int at) { return at >= cut; });
    }

    // Lines are laid out from the left, so that tabs go to their stops (every eight average characters from
    // the line's start), and each line is then centred as a whole. Qt's own centred drawing would turn the
    // tabs into single spaces.
    m_layout = std::make_unique<QTextLayout>(shown.text, font, this);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTabStopDistance(8 * fm.averageCharWidth());
    m_layout->setTextOption(option);
    QList<QTextLayout::FormatRange> underlines;
    for (int at : shown.underlined) {
        QTextLayout::FormatRange range;
        range.start = at;
        range.length = 1;
        range.format.setFontUnderline(true);
        underlines.push_back(range);
    }
    m_layout->setFormats(underlines);

    QRectF ink;
    m_layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(width());
        line.setPosition(QPointF(qRound((width() - line.naturalTextWidth()) / 2), y));
        ink |= line.naturalTextRect();
        y += line.height();
        if (y >= height() + line.height())
            break; // further lines would fall wholly below the box
    }
    m_layout->endLayout();

    // Bold letters may reach a little beyond their advance, and an underline a little below the line.
    const int margin = qMax(2, qCeil(fm.height() / 4));
    m_inkRect = ink.toAlignedRect().adjusted(-margin, -margin, margin, margin) & rect();
    update(before | m_inkRect);
}

void TPhraseLabel::paintEvent(QPaintEvent *)
{
    if (m_caption.isEmpty() || !m_layout)
        return;
    QPainter p(this);
    p.setPen(resolveColor(m_color, palette()));
    p.setClipRect(rect());
    m_layout->draw(&p, QPointF(0, 0));
}

void TPhraseLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TPhraseLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) // size zero follows the widget's own font
        relayout();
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
