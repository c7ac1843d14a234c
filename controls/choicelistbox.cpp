// The choice list: which presses, drags and keys count as the user choosing a line.
#include "controls/choicelistbox.h"

#include <QKeyEvent>
#include <QMouseEvent>

TChoiceListBox::TChoiceListBox(QWidget *parent) : TListBox(parent) {}

int TChoiceListBox::itemIndex() const
{
    const QList<QListWidgetItem *> items = selectedItems();
    return items.isEmpty() ? -1 : row(items.first());
}

void TChoiceListBox::setItemIndex(int index)
{
    if (index >= 0 && index < count()) {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    } else {
        clearSelection();
        setCurrentIndex(QModelIndex());
    }
}

void TChoiceListBox::mousePressEvent(QMouseEvent *event)
{
    TListBox::mousePressEvent(event);
    // Pressing a line is a choice even when it was already the chosen line.
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) && itemIndex() >= 0)
        emit click();
}

void TChoiceListBox::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging with the button held moves the selection along, and each new line is a user's choice.
    const int before = itemIndex();
    if (event->buttons() & Qt::LeftButton)
        QListWidget::mouseMoveEvent(event);
    const int after = itemIndex();
    if (after >= 0 && after != before)
        emit click();
}

void TChoiceListBox::keyPressEvent(QKeyEvent *event)
{
    const int before = itemIndex();
    QListWidget::keyPressEvent(event);
    const int after = itemIndex();
    if (after >= 0 && after != before)
        emit click();
}
