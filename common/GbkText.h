#pragma once
#include <QByteArray>
#include <QString>

// The GB18030 bytes of a text; equal to GBK for every GBK character. Column sizes and minimum
// password lengths count these bytes.
QByteArray GbkBytes(const QString &text);
int GbkByteLength(const QString &text);
// The longest beginning of text whose GBK form has at most maxBytes bytes; never splits a character.
QString TruncateToGbkBytes(const QString &text, int maxBytes);
