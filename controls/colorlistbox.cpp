// The colour list: each line drawn as a framed swatch of its colour followed by the colour's name.
#include "controls/colorlistbox.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Paints a line from the item's two data roles: the name under DisplayRole and the TColor under
// UserRole, which setEntries stores and colorAt reads back.
class ColorLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Only the width comes from the base class; the height is fixed, whatever the font.
        return {QStyledItemDelegate::sizeHint(option, index).width(), TColorListBox::lineHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect line = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        painter->save();
        painter->fillRect(line, selected ? pal.highlight() : pal.base());

        // The swatch is a square as high as the line less a pixel all round, framed in black.
        const int side = line.height() - 2;
        const QRect swatch(line.left() + 1, line.top() + 1, side, side);
        // The stored value is resolved against the palette at each paint, so the item keeps the
        // TColor exactly as given.
        const TColor value = index.data(Qt::UserRole).value<TColor>();
        painter->fillRect(swatch, resolveColor(value, pal));
        painter->setPen(Qt::black);
        // A one-pixel pen draws a rectangle one pixel past its width and height, hence the -1 to
        // keep the frame on the swatch.
        painter->drawRect(swatch.adjusted(0, 0, -1, -1));

        QRect textRect = line;
        textRect.setLeft(swatch.right() + 4);
        painter->setFont(option.font);
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());

        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(pal.text().color(), 1, Qt::DotLine));
            painter->drawRect(line.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }
};

} // namespace

TColorListBox::TColorListBox(QWidget *parent) : TChoiceListBox(parent)
{
    setItemHeight(lineHeight);
    // The view does not own its delegate; the parent given here deletes it.
    setItemDelegate(new ColorLineDelegate(this));
}

void TColorListBox::setEntries(const QVector<ColorEntry> &entries)
{
    clear();
    for (const ColorEntry &e : entries) {
        // Constructing the item with the list as parent appends it and hands over ownership.
        auto *item = new QListWidgetItem(QString::fromLatin1(e.name), this);
        item->setData(Qt::UserRole, QVariant::fromValue<TColor>(e.value));
    }
    // Selects the first line without emitting click().
    setItemIndex(entries.isEmpty() ? -1 : 0);
}

TColor TColorListBox::selected() const
{
    return colorAt(itemIndex());
}

TColor TColorListBox::colorAt(int index) const
{
    // With no line selected, itemIndex() gives -1 and selected() ends here, so black can also mean
    // no choice.
    if (index < 0 || index >= count())
        return clBlack;
    return item(index)->data(Qt::UserRole).value<TColor>();
}
