/*
 * Validates text before storage: the control-character check runs first, then the GBK byte-length
 * check.
 */
#include "TextLimits.h"
#include "GbkText.h"

QString TextTooLongMessage(const QString &label, const QString &text, int maxBytes)
{
    if (GbkByteLength(text) <= maxBytes)
        return {};
    return QStringLiteral("%1太长，最多%2个字节（一个汉字占2个字节）。").arg(label).arg(maxBytes);
}

QString ControlCharacterName(const QString &text)
{
    // Characters are scanned in order, and the first control character decides the name.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x0000:
            return QStringLiteral("空字符");
        case 0x0009:
            return QStringLiteral("制表符");
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return QStringLiteral("换行符");
        default:
            // Any other control character falls through to here; for example, ESC (0x1B) gives
            // "U+001B", with hex digits uppercased by toUpper.
            if (c.category() == QChar::Other_Control)
                return QStringLiteral("控制字符U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        }
    }
    return {};
}

QString ControlCharacterMessage(const QString &label, const QString &text)
{
    const QString character = ControlCharacterName(text);
    return character.isEmpty() ? QString() : QStringLiteral("%1中不能有%2。").arg(label, character);
}

QString StoredTextMessage(const QString &label, const QString &text, int maxBytes)
{
    const QString control = ControlCharacterMessage(label, text);
    // A text that fails both checks gets the control-character message.
    return control.isEmpty() ? TextTooLongMessage(label, text, maxBytes) : control;
}
