#pragma once
// Workbooks written byte by byte, as other programs (or an attacker) write them, for the import's
// tests and benchmark: .xlsx packages of given parts, and small .xls workbooks (a compound file
// holding a BIFF8 "Workbook" stream), so that nothing is read from a foreign sample file.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <map>
#include <variant>
#include <vector>

// A part of a package: its head, then piece repeated times, then its tail; written a piece at a
// time, so that a part of hundreds of megabytes needs no more memory than its piece.
struct TPackagePart {
    TPackagePart(QByteArray whole) : Head(std::move(whole)) {}
    TPackagePart(const char *whole) : Head(whole) {}
    TPackagePart(QByteArray head, QByteArray piece, qint64 times, QByteArray tail)
        : Head(std::move(head)), Piece(std::move(piece)), Times(times), Tail(std::move(tail))
    {
    }
    QByteArray Head;
    QByteArray Piece;
    qint64 Times = 0;
    QByteArray Tail;
};

// Writes a zip package (an .xlsx file) of the given parts by their paths; false when it cannot.
bool WritePackage(const QString &fileName, const std::map<QString, TPackagePart> &parts);

struct TXlsCell {
    int Row = 0; // from 0
    int Column = 0;
    std::variant<QString, double> Value;
};

// How the workbook is laid out beyond its cells.
struct TXlsLayout {
    // When greater, in the sheet's DIMENSIONS record in place of the cells' extent.
    quint32 DeclaredRows = 0;
    quint16 DeclaredColumns = 0;
    // The stream in the compound file's mini stream (as a small workbook is), not in sectors.
    bool MiniStream = false;
};

class TXlsFixture {
public:
    static QByteArray Workbook(const std::vector<TXlsCell> &cells, const TXlsLayout &layout = {})
    {
        std::vector<QString> strings;
        for (const TXlsCell &cell : cells)
            if (const QString *text = std::get_if<QString>(&cell.Value))
                strings.push_back(*text);

        QByteArray globals = Record(0x0809, U16(0x0600) + U16(0x0005) + U16(0) + U16(0x07CC) + U32(0) + U32(0x0006));
        globals += Record(0x0042, U16(1200)); // UTF-16 text
        for (int i = 0; i < 16; ++i)          // the built-in cell formats; all general
            globals += Record(0x00E0, U16(0) + U16(0) + U16(i < 15 ? 0xFFF5 : 0x0001) + QByteArray(14, '\0'));
        QByteArray sst = U32(quint32(strings.size())) + U32(quint32(strings.size()));
        for (const QString &text : strings)
            sst += U16(quint16(text.size())) + QByteArray(1, '\1') + Utf16(text);
        globals += Record(0x00FC, sst);
        // Filler, so that the stream lies in ordinary sectors (4096 bytes and more), not the mini stream.
        if (!layout.MiniStream)
            globals += Record(0x0ABC, QByteArray(4096, '\0'));
        const QString sheetName = QStringLiteral("Sheet1");
        const QByteArray boundSheetBody = QByteArray(1, '\0') + QByteArray(1, '\0') +
                                          QByteArray(1, char(sheetName.size())) + QByteArray(1, '\0') +
                                          sheetName.toLatin1();
        const qsizetype sheetOffset = globals.size() + 4 + 4 + boundSheetBody.size() + 4; // + BOUNDSHEET + EOF
        globals += Record(0x0085, U32(quint32(sheetOffset)) + boundSheetBody);
        globals += Record(0x000A, {});

        quint32 rows = layout.DeclaredRows;
        quint16 columns = layout.DeclaredColumns;
        for (const TXlsCell &cell : cells) {
            rows = std::max(rows, quint32(cell.Row + 1));
            columns = std::max(columns, quint16(cell.Column + 1));
        }
        QByteArray sheet = Record(0x0809, U16(0x0600) + U16(0x0010) + U16(0) + U16(0x07CC) + U32(0) + U32(0x0006));
        sheet += Record(0x0200, U32(0) + U32(rows) + U16(0) + U16(columns) + U16(0));
        quint32 stringIndex = 0;
        for (const TXlsCell &cell : cells) {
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
        return layout.MiniStream ? MiniStreamFile(globals + sheet) : CompoundFile(globals + sheet);
    }

private:
    static constexpr quint32 Free = 0xFFFFFFFF, EndOfChain = 0xFFFFFFFE, FatSector = 0xFFFFFFFD, NoStream = 0xFFFFFFFF;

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
        return U16(type) + U16(quint16(body.size())) + body;
    }

    static QByteArray Header(quint32 miniFatStart, quint32 miniFatSectors)
    {
        QByteArray header = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(16, '\0') + U16(0x003E) + U16(0x0003) +
                            U16(0xFFFE) + U16(9) + U16(6) + QByteArray(6, '\0') + U32(0) + U32(1) + U32(1) + U32(0) +
                            U32(0x1000) + U32(miniFatStart) + U32(miniFatSectors) + U32(EndOfChain) + U32(0) + U32(0);
        for (int i = 1; i < 109; ++i)
            header += U32(Free);
        return header;
    }

    static QByteArray DirectoryEntry(const QString &name, char type, quint32 child, quint32 start, quint32 size)
    {
        QByteArray bytes = Utf16(name);
        bytes += QByteArray(64 - bytes.size(), '\0');
        bytes += U16(quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2)) + QByteArray(1, type) + QByteArray(1, '\1') +
                 U32(NoStream) + U32(NoStream) + U32(child) + QByteArray(16 + 4 + 16, '\0') + U32(start) + U32(size) +
                 U32(0);
        return bytes;
    }

    static QByteArray Padded(QByteArray bytes, int to)
    {
        while (bytes.size() % to != 0)
            bytes += '\0';
        return bytes;
    }

    // Header, one FAT sector, one directory sector, one mini FAT sector, then the mini stream's
    // container holding the stream in mini sectors of 64 bytes.
    static QByteArray MiniStreamFile(const QByteArray &stream)
    {
        const QByteArray container = Padded(Padded(stream, 64), 512);
        const quint32 miniSectors = quint32((stream.size() + 63) / 64);
        const quint32 containerSectors = quint32(container.size() / 512);
        QByteArray fat = U32(FatSector) + U32(EndOfChain) + U32(EndOfChain);
        for (quint32 i = 0; i < containerSectors; ++i)
            fat += U32(i + 1 < containerSectors ? 4 + i : EndOfChain);
        while (fat.size() < 512)
            fat += U32(Free);
        QByteArray miniFat;
        for (quint32 i = 0; i < miniSectors; ++i)
            miniFat += U32(i + 1 < miniSectors ? i + 1 : EndOfChain);
        while (miniFat.size() < 512)
            miniFat += U32(Free);
        QByteArray directory = DirectoryEntry(QStringLiteral("Root Entry"), 5, 1, 3, miniSectors * 64) +
                               DirectoryEntry(QStringLiteral("Workbook"), 2, NoStream, 0, quint32(stream.size()));
        directory += DirectoryEntry(QString(), 0, NoStream, 0, 0) + DirectoryEntry(QString(), 0, NoStream, 0, 0);
        return Header(2, 1) + fat + directory + miniFat + container;
    }

    // Header, one FAT sector, one directory sector, then the stream in sectors of 512 bytes.
    static QByteArray CompoundFile(const QByteArray &stream)
    {
        const quint32 streamSectors = quint32((stream.size() + 511) / 512);
        const QByteArray header = Header(EndOfChain, 0);

        QByteArray fat = U32(FatSector) + U32(EndOfChain);
        for (quint32 i = 0; i < streamSectors; ++i)
            fat += U32(i + 1 < streamSectors ? 3 + i : EndOfChain);
        while (fat.size() < 512)
            fat += U32(Free);

        QByteArray directory = DirectoryEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0) +
                               DirectoryEntry(QStringLiteral("Workbook"), 2, NoStream, 2, quint32(stream.size()));
        directory += DirectoryEntry(QString(), 0, NoStream, 0, 0) + DirectoryEntry(QString(), 0, NoStream, 0, 0);
        return header + fat + directory + Padded(stream, 512);
    }
};
