// The file list: reads one folder's regular files with POSIX calls so that names stay the bytes on disk.
#include "controls/filelistbox.h"

#include "controls/ansitext.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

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

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string reasonText(int error)
{
    switch (error) {
    case ENOENT:
        return "it does not exist";
    case ENOTDIR:
        return "it is not a folder";
    case EACCES:
        return "permission denied";
    default:
        return std::strerror(error);
    }
}

struct Entry
{
    QByteArray name;
    QString shown;
};

} // namespace

TFileListBox::TFileListBox(QWidget *parent) : TChoiceListBox(parent), m_clock(steadyMs)
{
    setItemDelegate(new FixedHeightDelegate(&m_itemHeight, this));
}

void TFileListBox::setItemHeight(int pixels)
{
    m_itemHeight = std::max(1, pixels);
    doItemsLayout();
}

void TFileListBox::setDirectory(const QByteArray &folder)
{
    clear();
    m_typed.clear();

    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        const int error = errno;
        throw std::runtime_error("Cannot read the folder " + ansiToDisplay(folder).toStdString() + ": "
                                 + reasonText(error));
    }

    QByteArray prefix = folder;
    if (!prefix.endsWith('/'))
        prefix += '/';

    std::vector<Entry> entries;
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        // Dot files are the hidden files here (and "." and ".." are folders anyway).
        if (name.startsWith('.'))
            continue;
        // stat follows links: a link to a regular file is listed, a dangling one is not.
        struct stat st;
        if (::stat((prefix + name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        entries.push_back({name, ansiToDisplay(name)});
    }
    ::closedir(dir);

    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int byText = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return byText != 0 ? byText < 0 : a.name < b.name;
    });

    for (const Entry &e : entries) {
        auto *item = new QListWidgetItem(e.shown, this);
        item->setData(Qt::UserRole, e.name);
    }
    m_directory = folder;
}

QByteArray TFileListBox::fileName() const
{
    const int row = itemIndex();
    return row < 0 ? QByteArray() : item(row)->data(Qt::UserRole).toByteArray();
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
    if (itemAt(event->position().toPoint()))
        emit dblClick();
}

void TFileListBox::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    const bool typing = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typing) {
        typeAhead(text);
        event->accept();
        return;
    }
    TChoiceListBox::keyPressEvent(event);
}

void TFileListBox::typeAhead(const QString &text)
{
    const qint64 now = m_clock();
    if (m_typed.isEmpty() || now - m_lastKeyMs >= typeAheadMs)
        m_typed = text;
    else
        m_typed += text;
    m_lastKeyMs = now;

    for (int row = 0; row < count(); ++row) {
        if (item(row)->text().startsWith(m_typed, Qt::CaseInsensitive)) {
            const int before = itemIndex();
            setItemIndex(row);
            scrollToItem(item(row));
            if (row != before)
                emit click();
            return;
        }
    }
}

void TFileListBox::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_popupMenu) {
        const QPoint at = event->reason() == QContextMenuEvent::Mouse
            ? event->globalPos()
            : viewport()->mapToGlobal(currentIndex().isValid() ? visualRect(currentIndex()).center() : QPoint());
        m_popupMenu->popup(at);
    }
    event->accept();
}
