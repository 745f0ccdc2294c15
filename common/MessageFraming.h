#pragma once
// Framing of the manager-server protocol on TCP: every message travels as a 4-byte big-endian length
// followed by that many bytes of UTF-8 text, so that TCP's splitting and joining can neither cut nor
// merge messages. A length above the reader's limit means a broken or hostile peer: the receiver
// closes the connection.

#include <QByteArray>
#include <QString>
#include <optional>

constexpr qint64 MaxMessageBytes = 16 * 1024 * 1024;
// The limit before a login: the longest login is a few hundred bytes.
constexpr qint64 MaxLoginMessageBytes = 4 * 1024;

// The bytes that carry one message.
QByteArray FrameMessage(const QString &message);

// Collects the bytes of one connection and gives back its whole messages in order.
class TMessageReader {
public:
    void Append(const QByteArray &bytes);
    // The next whole message; nullopt while it has not fully arrived, and for good once Failed().
    std::optional<QString> Next();
    // True once a message announced more than the limit.
    bool Failed() const { return Oversized; }
    // Applies to the messages not yet taken; MaxMessageBytes unless set.
    void SetLimit(qint64 maxBytes) { Limit = maxBytes; }

private:
    QByteArray Buffer;
    qsizetype Position = 0; // start of the first message not yet taken
    bool Oversized = false;
    qint64 Limit = MaxMessageBytes;
};
