/*
 * Builds a minimal .xls file in memory. It holds a globals section with a code page, formats, a
 * shared string table and one sheet entry, followed by one sheet whose DIMENSIONS match the given
 * cells. All of it is wrapped in a compound file of 512-byte sectors. Workbook collects the texts
 * in cell order, writes each record through Record and the little-endian helpers, and hands the
 * finished stream to CompoundFile. Texts take shared-string indices in the order they appear, and
 * the LABELSST records count them in that same order.
 */
#pragma once
// A small .xls workbook (a compound file holding a BIFF8 "Workbook" stream) written byte by byte,
// so that the reading of .xls files is tested without a foreign sample file.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <variant>
#include <vector>

struct TXlsCell {
    // Both Row and Column are 0-based and are written as 16-bit fields.
    int Row = 0; // from 0
    int Column = 0;
    std::variant<QString, double> Value;
};

class TXlsFixture {
public:
    static QByteArray Workbook(const std::vector<TXlsCell> &cells)
    {
        // Each text gets its own table entry, duplicates included, so the nth text met is string
        // n.
        std::vector<QString> strings;
        for (const TXlsCell &cell : cells)
            if (const QString *text = std::get_if<QString>(&cell.Value))
                strings.push_back(*text);

        QByteArray globals = Record(0x0809, U16(0x0600) + U16(0x0005) + U16(0) + U16(0x07CC) + U32(0) + U32(0x0006));
        globals += Record(0x0042, U16(1200)); // UTF-16 text
        for (int i = 0; i < 16; ++i)          // the built-in cell formats; all general
            globals += Record(0x00E0, U16(0) + U16(0) + U16(i < 15 ? 0xFFF5 : 0x0001) + QByteArray(14, '\0'));
        // The table's total and unique counts are both the number of texts. Each string is written
        // as its character count, a flag byte of 1 for UTF-16, and then its characters.
        QByteArray sst = U32(quint32(strings.size())) + U32(quint32(strings.size()));
        for (const QString &text : strings)
            sst += U16(quint16(text.size())) + QByteArray(1, '\1') + Utf16(text);
        globals += Record(0x00FC, sst);
        // Filler, so that the stream lies in ordinary sectors (4096 bytes and more), not the mini stream.
        globals += Record(0x0ABC, QByteArray(4096, '\0'));
        const QString sheetName = QStringLiteral("Sheet1");
        const QByteArray boundSheetBody = QByteArray(1, '\0') + QByteArray(1, '\0') +
                                          QByteArray(1, char(sheetName.size())) + QByteArray(1, '\0') +
                                          sheetName.toLatin1();
        // The sheet's BOF begins right after the BOUNDSHEET record and the EOF. That position is
        // the current size plus BOUNDSHEET's four-byte header, its four-byte offset, its body, and
        // the EOF's four bytes.
        const qsizetype sheetOffset = globals.size() + 4 + 4 + boundSheetBody.size() + 4; // + BOUNDSHEET + EOF
        globals += Record(0x0085, U32(quint32(sheetOffset)) + boundSheetBody);
        globals += Record(0x000A, {});

        // DIMENSIONS counts rows and columns as the last plus one. Cells reaching row 3, column 4
        // give 4 rows and 5 columns, and no cells give 0 by 0.
        int rows = 0, columns = 0;
        for (const TXlsCell &cell : cells) {
            rows = std::max(rows, cell.Row + 1);
            columns = std::max(columns, cell.Column + 1);
        }
        QByteArray sheet = Record(0x0809, U16(0x0600) + U16(0x0010) + U16(0) + U16(0x07CC) + U32(0) + U32(0x0006));
        sheet += Record(0x0200, U32(0) + U32(quint32(rows)) + U16(0) + U16(quint16(columns)) + U16(0));
        quint32 stringIndex = 0;
        for (const TXlsCell &cell : cells) {
            // Each cell record starts with its row, its column and format index 15.
            const QByteArray place = U16(quint16(cell.Row)) + U16(quint16(cell.Column)) + U16(15);
            if (std::holds_alternative<QString>(cell.Value)) {
                sheet += Record(0x00FD, place + U32(stringIndex++));
            } else {
                QByteArray number(8, '\0');
                qToLittleEndian(std::get<double>(cell.Value), number.data());
                sheet += Record(0x0203, place + number);
            }
        }
        sheet += Record(0x000A, {});
        return CompoundFile(globals + sheet);
    }

private:
    static QByteArray U16(quint16 value)
    {
        QByteArray bytes(2, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    }
    static QByteArray U32(quint32 value)
    {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    }
    static QByteArray Utf16(const QString &text)
    {
        QByteArray bytes;
        for (QChar c : text)
            bytes += U16(c.unicode());
        return bytes;
    }
    static QByteArray Record(quint16 type, const QByteArray &body)
    {
        // The body length is written as 16 bits, so a body must stay under 65,536 bytes.
        return U16(type) + U16(quint16(body.size())) + body;
    }

    // Header, one FAT sector, one directory sector, then the stream in sectors of 512 bytes.
    static QByteArray CompoundFile(const QByteArray &stream)
    {
        constexpr quint32 Free = 0xFFFFFFFF, EndOfChain = 0xFFFFFFFE, FatSector = 0xFFFFFFFD, NoStream = 0xFFFFFFFF;
        // The count is rounded up: a 5,000-byte stream takes 10 sectors, numbered 2 to 11 after
        // the FAT and directory sectors.
        const quint32 streamSectors = quint32((stream.size() + 511) / 512);
        // The header sets sector shift 9 at 0x1E and mini shift 6 at 0x20. It declares one FAT
        // sector, the directory at sector 1, a cutoff of 4096, no mini FAT and no further table
        // sectors. The first table slot names sector 0 as the FAT, and the other 108 slots are
        // free, which fills the 512-byte header.
        QByteArray header = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(16, '\0') + U16(0x003E) + U16(0x0003) +
                            U16(0xFFFE) + U16(9) + U16(6) + QByteArray(6, '\0') + U32(0) + U32(1) + U32(1) + U32(0) +
                            U32(0x1000) + U32(EndOfChain) + U32(0) + U32(EndOfChain) + U32(0) + U32(0);
        for (int i = 1; i < 109; ++i)
            header += U32(Free);

        // Sector 0 is marked as the FAT, and sector 1, the directory, ends its own chain. Stream
        // sector i points to i + 3, its successor, and the last one ends the chain. The single FAT
        // sector holds 128 entries, so the stream must fit in 126 sectors.
        QByteArray fat = U32(FatSector) + U32(EndOfChain);
        for (quint32 i = 0; i < streamSectors; ++i)
            fat += U32(i + 1 < streamSectors ? 3 + i : EndOfChain);
        while (fat.size() < 512)
            fat += U32(Free);

        const auto entry = [&](const QString &name, char type, quint32 child, quint32 start, quint32 size) {
            QByteArray bytes = Utf16(name);
            bytes += QByteArray(64 - bytes.size(), '\0');
            // The length in bytes counts the terminator, so Workbook gives 18. The 36 zero bytes
            // cover class id, state bits and times, which puts the start at byte 116 and the size
            // at byte 120.
            bytes += U16(quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2)) + QByteArray(1, type) +
                     QByteArray(1, '\1') + U32(NoStream) + U32(NoStream) + U32(child) + QByteArray(16 + 4 + 16, '\0') +
                     U32(start) + U32(size) + U32(0);
            return bytes;
        };
        // The root has no mini stream, and its child is entry 1, the Workbook stream starting at
        // sector 2. Two empty entries fill out the 512-byte directory sector.
        QByteArray directory = entry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0) +
                               entry(QStringLiteral("Workbook"), 2, NoStream, 2, quint32(stream.size()));
        directory += entry(QString(), 0, NoStream, 0, 0) + entry(QString(), 0, NoStream, 0, 0);

        QByteArray data = stream;
        data += QByteArray(int(streamSectors * 512 - stream.size()), '\0');
        return header + fat + directory + data;
    }
};
