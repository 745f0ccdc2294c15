// The length framing of protocol messages: whole messages out of any split or join of the bytes.
#include "MessageFraming.h"

#include <QtEndian>
#include <QtTest>

class TestMessageFraming : public QObject {
    Q_OBJECT
private slots:
    // A chunk size of 1 splits every header and body, and 3 splits headers across chunks. 1000000
    // exceeds the whole stream, so every frame arrives in a single Append.
    void messagesSurviveAnySplit_data()
    {
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("three bytes") << 3;
        QTest::newRow("twenty bytes") << 20;
        QTest::newRow("everything joined") << 1000000;
    }
    void messagesSurviveAnySplit()
    {
        QFETCH(int, chunkSize);
        // The empty message must come out as an empty string and must not be skipped. The others
        // carry a comma, an escape and a CRLF.
        const QStringList messages = {QStringLiteral("Login,1.0,管理员,a\\,b"), QString(), QStringLiteral("Time"),
                                      QStringLiteral("Machine,1\r\n1,2,3")};
        QByteArray stream;
        for (const QString &message : messages)
            stream += FrameMessage(message);
        TMessageReader reader;
        QStringList received;
        for (qsizetype at = 0; at < stream.size(); at += chunkSize) {
            reader.Append(stream.mid(at, chunkSize));
            // Next is drained after each Append because one chunk can complete several frames.
            while (const std::optional<QString> message = reader.Next())
                received << *message;
        }
        QCOMPARE(received, messages);
        QVERIFY(!reader.Failed());
        // After the last message, nothing remains buffered.
        QVERIFY(!reader.Next());
    }

    void oversizedLengthFailsAtOnce()
    {
        TMessageReader reader;
        reader.Append(FrameMessage(QStringLiteral("Time")));
        QByteArray header(4, '\0');
        // The header is written by hand as a big-endian 32-bit length that declares one byte more
        // than MaxMessageBytes.
        qToBigEndian<quint32>(quint32(MaxMessageBytes + 1), header.data());
        reader.Append(header); // the body never needs to arrive
        // The frame ahead of the bad header is still delivered. The failure is reported on the
        // next call, without waiting for a body.
        QCOMPARE(reader.Next(), std::optional<QString>(QStringLiteral("Time")));
        QVERIFY(!reader.Next());
        QVERIFY(reader.Failed());
        // Once failed, the reader stays failed, and even a well-formed frame yields nothing.
        reader.Append(FrameMessage(QStringLiteral("Time")));
        QVERIFY(!reader.Next());
    }

    void largestMessageIsTaken()
    {
        QByteArray frame(4, '\0');
        qToBigEndian<quint32>(quint32(MaxMessageBytes), frame.data());
        // Exactly MaxMessageBytes ASCII bytes, so the string's length equals the byte count; this
        // shows the limit is inclusive.
        frame += QByteArray(MaxMessageBytes, 'x');
        TMessageReader reader;
        reader.Append(frame);
        const std::optional<QString> message = reader.Next();
        QVERIFY(message);
        QCOMPARE(message->size(), MaxMessageBytes);
        QVERIFY(!reader.Failed());
    }
};

QTEST_GUILESS_MAIN(TestMessageFraming)
#include "tst_messageframing.moc"
