#include "TextLimits.h"
#include "GbkText.h"

QString TextTooLongMessage(const QString &label, const QString &text, int maxBytes)
{
    if (GbkByteLength(text) <= maxBytes)
        return {};
    return QStringLiteral("%1太长，最多%2个字节（一个汉字占2个字节）。").arg(label).arg(maxBytes);
}
