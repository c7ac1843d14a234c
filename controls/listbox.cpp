// The plain list: fixed line height and a selection that only ever moves from one line to another.
#include "controls/listbox.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Lines of one fixed height, as the list was laid out, whatever the font.
class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    FixedHeightDelegate(const int *height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), *m_height};
    }

private:
    const int *m_height;
};

} // namespace

TListBox::TListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new FixedHeightDelegate(&m_itemHeight, this));
}

void TListBox::setItemHeight(int pixels)
{
    m_itemHeight = std::max(1, pixels);
    doItemsLayout();
}

void TListBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !itemAt(event->position().toPoint())) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
    if (!(command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)))
        return command;
    // Only Ctrl asks a single-selection list to deselect or toggle; here it chooses the line like a plain press.
    if (!index.isValid() || !(model()->flags(index) & Qt::ItemIsSelectable))
        return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}
