#pragma once
// The checks of a text before it is stored: column sizes count GBK bytes, and no control character
// (a NUL, a tab, a line break) goes in: no list, sheet or terminal shows one, a name with a tab looks
// like another person's, and a NUL ends the text on one engine while the other refuses it. A text
// that fails is refused with a message before it reaches the database.

#include <QString>

// Empty when text fits into maxBytes GBK bytes, else the message naming the input (label, e.g. "名称").
QString TextTooLongMessage(const QString &label, const QString &text, int maxBytes);
// The first control character of text as the operator reads it ("制表符", "换行符", "空字符" or
// "控制字符U+001B"); empty when text has none.
QString ControlCharacterName(const QString &text);
// Empty when text has no control character, else the message naming the input and the character.
QString ControlCharacterMessage(const QString &label, const QString &text);
// Both checks of a text the client stores: the first message, or empty when it may be stored.
QString StoredTextMessage(const QString &label, const QString &text, int maxBytes);
