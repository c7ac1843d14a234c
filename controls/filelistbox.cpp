// The file list: reads one folder's regular files by their name bytes, so that names stay the bytes on disk.
#include "controls/filelistbox.h"

#include "controls/ansitext.h"
#include "platform/platform.h"

#include <QCollator>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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
    QCollatorSortKey key;
};

// Names sort as the user's language sorts them, without regard to letter case, so "Èstate" comes before
// "Zen". The plain C locale has no such order of its own (it would put every accented letter after "z"), so
// English order stands in for it.
QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

TFileListBox::TFileListBox(QWidget *parent) : TChoiceListBox(parent), m_clock(steadyMs) {}

void TFileListBox::setDirectory(const QByteArray &folder)
{
    clear();
    m_typed.clear();

    std::vector<QByteArray> names;
    const bool listed = zenthra::platform::forEachPlainFile(
        folder.constData(), [](const char *name, void *arg) { static_cast<std::vector<QByteArray> *>(arg)->emplace_back(name); },
        &names);
    if (!listed) {
        const int error = errno;
        throw std::runtime_error("Cannot read the folder " + ansiToDisplay(folder).toStdString() + ": "
                                 + reasonText(error));
    }

    const QCollator collator = nameCollator();
    std::vector<Entry> entries;
    for (const QByteArray &name : names) {
        // Dot files are the hidden files here (and "." and ".." are folders anyway).
        if (name.startsWith('.'))
            continue;
        QString shown = ansiToDisplay(name);
        QCollatorSortKey key = collator.sortKey(shown);
        entries.push_back({name, std::move(shown), std::move(key)});
    }

    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int byText = a.key.compare(b.key);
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
    // The double click is the list's, wherever it lands: below the last line, or on a list with no line
    // at all, it still opens what the list's handler opens (the picture folder, say).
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
