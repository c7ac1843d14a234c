// Resolving stored text colours to the colours drawn.
#include "phrases/colors.h"

QColor resolveColor(TColor c, const QPalette &palette)
{
    if (isSystemColor(c)) {
        Q_UNUSED(palette);
        return QColor(Qt::black);
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
