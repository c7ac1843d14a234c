// The phrase label: draws its caption with no background of its own, so the picture beneath shows through.
#include "controls/phraselabel.h"

#include <QMouseEvent>
#include <QPainter>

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
    return f;
}

void TPhraseLabel::paintEvent(QPaintEvent *)
{
    if (m_caption.isEmpty())
        return;
    QPainter p(this);
    p.setFont(drawFont());
    p.setPen(resolveColor(m_color, palette()));
    p.setClipRect(rect());
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs | Qt::TextShowMnemonic,
               m_caption);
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
