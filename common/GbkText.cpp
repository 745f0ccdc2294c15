/*
 * Measures and cuts texts by their GB18030 byte length, encoding with Qt's string encoder.
 */
#include "GbkText.h"

#include <QStringEncoder>

QByteArray GbkBytes(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

int GbkByteLength(const QString &text) { return int(GbkBytes(text).size()); }

QString TruncateToGbkBytes(const QString &text, int maxBytes)
{
    if (GbkByteLength(text) <= maxBytes)
        return text;
    QStringEncoder encoder("GB18030");
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A surrogate pair is encoded as one character, so the cut never falls between its halves;
        // for example "中a" with maxBytes 2 keeps "中", whose 2 bytes leave no room for "a".
        const qsizetype step = (text.at(end).isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
        const int size = int(QByteArray(encoder.encode(QStringView(text).mid(end, step))).size());
        if (used + size > maxBytes)
            break;
        used += size;
        end += step;
    }
    return text.left(end);
}
