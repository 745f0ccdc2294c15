/*
 * Hashes the text's GBK bytes with Qt's MD5 and returns upper-case hex.
 */
#include "Md5.h"
#include "GbkText.h"

#include <QCryptographicHash>

QString Md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(GbkBytes(text), QCryptographicHash::Md5).toHex().toUpper());
}
