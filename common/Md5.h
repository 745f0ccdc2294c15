#pragma once
#include <QString>

// MD5 (RFC 1321) of the text's GBK bytes as 32 upper-case hexadecimal digits: the only form in which
// account passwords are stored and compared. GBK bytes keep digests equal to those already stored.
QString Md5Hex(const QString &text);
