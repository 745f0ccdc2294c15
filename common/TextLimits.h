#pragma once
// Column sizes count GBK bytes; a text that does not fit is refused with a message before it reaches
// the database.

#include <QString>

// Empty when text fits into maxBytes GBK bytes, else the message naming the input (label, e.g. "名称").
QString TextTooLongMessage(const QString &label, const QString &text, int maxBytes);
