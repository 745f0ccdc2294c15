/*
 * Turns each outgoing message into a length-prefixed UTF-8 frame. On receipt, TMessageReader
 * buffers raw bytes and hands back whole frames in order by advancing Position. Once a frame
 * announces too large a length, the reader drops its buffer and stays failed for good.
 */
#include "MessageFraming.h"

#include <QtEndian>

namespace {
constexpr qsizetype HeaderBytes = 4;
}

QByteArray FrameMessage(const QString &message)
{
    const QByteArray body = message.toUtf8();
    QByteArray frame(HeaderBytes, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

void TMessageReader::Append(const QByteArray &bytes)
{
    // A failed reader throws away further bytes, so a hostile peer cannot make the buffer grow.
    if (Oversized)
        return;
    // Drop what was taken before growing, so that a long-lived connection keeps a small buffer.
    if (Position > 0 && Position >= Buffer.size() / 2) {
        Buffer.remove(0, Position);
        Position = 0;
    }
    Buffer.append(bytes);
}

std::optional<QString> TMessageReader::Next()
{
    if (Oversized || Buffer.size() - Position < HeaderBytes)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(Buffer.constData() + Position);
    // The length is checked before waiting for the body, so a peer announcing 100 MB is refused
    // after its first 4 bytes rather than buffered.
    if (length > Limit) {
        Oversized = true;
        Buffer.clear();
        Position = 0;
        return std::nullopt;
    }
    // With the 4 header bytes and a length of 10, 14 bytes must stand past Position; with fewer,
    // Next waits for more.
    if (Buffer.size() - Position - HeaderBytes < qsizetype(length))
        return std::nullopt;
    const QString message = QString::fromUtf8(Buffer.constData() + Position + HeaderBytes, qsizetype(length));
    Position += HeaderBytes + qsizetype(length);
    // When the last whole message has been taken, the buffer is emptied at once rather than left
    // for Append to trim.
    if (Position == Buffer.size()) {
        Buffer.clear();
        Position = 0;
    }
    return message;
}
