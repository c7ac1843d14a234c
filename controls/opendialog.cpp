// The open-file dialog component.
#include "controls/opendialog.h"

#include <QStringList>

// Converts the stored filter to Qt's syntax afresh on each execute and passes it to the desktop,
// whose answer goes back unchanged.
QString qtFileDialogFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList pairs;
    // A last name without patterns is dropped: "A|*.a|B" gives "A (*.a)". An empty filter splits
    // into one empty part, so the result is empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            // "*.*" means every file, with or without an extension.
            if (p.trimmed() == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        pairs << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return pairs.join(QStringLiteral(";;"));
}

std::optional<QByteArray> TOpenDialog::execute(Desktop &desktop, QWidget *owner) const
{
    return desktop.chooseFile(owner, qtFileDialogFilter(m_filter));
}
