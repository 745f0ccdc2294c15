/*
 * Reads the sheet extents an .xls workbook declares, using only Qt file access. TCompoundFile
 * opens the compound file, checks its signature and sector sizes, and gathers the whole sector
 * allocation table. ReadWorkbookStream then finds the workbook stream in the directory and passes
 * its bytes, from ordinary or mini sectors, to a callback. ReadXlsExtent rebuilds BIFF records
 * across those pieces, takes the format version from each BOF record and adds up what every
 * DIMENSIONS record claims. Open must succeed before ReadWorkbookStream is called, because the
 * latter relies on the header and table that Open fills.
 */
#include "XlsExtent.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

constexpr int HeaderBytes = 512;
constexpr int DirectoryEntryBytes = 128;
constexpr int HeaderFatEntries = 109;
constexpr char StreamEntry = 2;
// These are record types and the version word of a BOF body. Any other version is read with the
// older, 16-bit DIMENSIONS layout.
constexpr quint16 BofRecord = 0x0809;
constexpr quint16 DimensionsRecord = 0x0200;
constexpr quint16 Biff8Version = 0x0600;

// These are little-endian reads. Callers keep the offset plus the width inside the array.
quint16 U16(const QByteArray &bytes, qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }
quint32 U32(const QByteArray &bytes, qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

// The sectors of a compound file, read where they lie; every chain is followed at most as many
// steps as its table has entries, so that a looping chain ends.
class TCompoundFile {
public:
    explicit TCompoundFile(const QString &fileName) : File(fileName) {}

    // The header and the sector table.
    bool Open()
    {
        if (!File.open(QIODevice::ReadOnly))
            return false;
        Header = File.read(HeaderBytes);
        if (Header.size() < HeaderBytes || !Header.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            return false;
        // The sector shift makes SectorBytes a power of two: shift 9 gives 512-byte sectors, and a
        // mini shift of 6 gives 64-byte mini sectors. The mini shift must stay below the sector
        // shift so that a mini sector fits inside one sector.
        const int shift = U16(Header, 0x1E);
        MiniShift = U16(Header, 0x20);
        if (shift < 9 || shift > 16 || MiniShift < 6 || MiniShift >= shift)
            return false;
        SectorBytes = 1 << shift;
        // The header takes the first sector-sized slot. A 5,120-byte file with 512-byte sectors
        // therefore holds 5120 / 512 - 1 = 9 numbered sectors, and a file smaller than one sector
        // gives 0 rather than a negative count.
        FileSectors = std::max<qint64>(0, File.size() / SectorBytes - 1);
        MiniCutoff = U32(Header, 0x38);
        // The sectors of the table: 109 named in the header, the rest in a chain of their own.
        const quint32 tableSectors = U32(Header, 0x2C);
        // A table with more sectors than the file holds cannot be real, and refusing it here also
        // bounds the size of the table vector.
        if (tableSectors > FileSectors)
            return false;
        std::vector<quint32> table;
        for (int i = 0; i < HeaderFatEntries && table.size() < tableSectors; ++i)
            table.push_back(U32(Header, 0x4C + 4 * i));
        // Each further table sector ends with the number of the next one. The inner loop therefore
        // stops four bytes short of the end and reads that last word as next. The step count is
        // capped at FileSectors so that a looping chain ends.
        quint32 next = U32(Header, 0x44);
        for (qint64 steps = 0; table.size() < tableSectors && steps < FileSectors; ++steps) {
            const QByteArray sector = Sector(next);
            if (sector.isEmpty())
                return false;
            for (qsizetype at = 0; at + 4 < sector.size() && table.size() < tableSectors; at += 4)
                table.push_back(U32(sector, at));
            next = U32(sector, sector.size() - 4);
        }
        // Every table sector must be readable. Its four-byte entries are appended in order, so
        // Fat[n] is the sector that follows sector n.
        for (const quint32 sectorNumber : table) {
            const QByteArray sector = Sector(sectorNumber);
            if (sector.isEmpty())
                return false;
            for (qsizetype at = 0; at < sector.size(); at += 4)
                Fat.push_back(U32(sector, at));
        }
        return true;
    }

    // The workbook stream's bytes, handed over a sector at a time; false when it cannot be read.
    template <class TTake> bool ReadWorkbookStream(TTake take)
    {
        // The root entry comes first; the workbook stream is "Workbook", or "Book" in older files.
        QByteArray root, workbook, book;
        // The directory sectors follow the chain that starts at the header's first directory
        // sector. Scanning stops as soon as a Workbook stream is found, while a Book stream is
        // kept only as the fallback.
        for (const quint32 sector : Chain(Fat, U32(Header, 0x30))) {
            const QByteArray bytes = Sector(sector);
            for (qsizetype at = 0; at + DirectoryEntryBytes <= bytes.size() && workbook.isEmpty();
                 at += DirectoryEntryBytes) {
                const QByteArray entry = bytes.mid(at, DirectoryEntryBytes);
                QString name;
                // Byte 64 holds the name's length in bytes, terminator included. Reading while c +
                // 2 is below it drops the terminator, so a length of 18 yields the eight
                // characters of Workbook. The cap of 64 keeps the reads inside the name field.
                for (int c = 0; c + 2 < std::min<int>(U16(entry, 64), 64); c += 2)
                    name += QChar(U16(entry, c));
                // The first entry is taken as the root whatever its name or type. Byte 66 is the
                // entry's type, and only stream entries are accepted.
                if (root.isEmpty())
                    root = entry;
                else if (entry[66] == StreamEntry && name.compare(QStringLiteral("Workbook"), Qt::CaseInsensitive) == 0)
                    workbook = entry;
                else if (entry[66] == StreamEntry && name.compare(QStringLiteral("Book"), Qt::CaseInsensitive) == 0)
                    book = entry;
            }
            if (!workbook.isEmpty())
                break;
        }
        const QByteArray *stream = !workbook.isEmpty() ? &workbook : !book.isEmpty() ? &book : nullptr;
        if (!stream)
            return false;
        // Bytes 116 and 120 of an entry hold its first sector and its size. left counts down, so
        // the last piece is cut to the stream's length and sector padding never reaches the
        // callback.
        qint64 left = U32(*stream, 120);
        const quint32 start = U32(*stream, 116);
        // Streams below the header's cutoff, 4096 unless the header says otherwise, live in mini
        // sectors packed end to end inside the root entry's chain.
        if (left < MiniCutoff) {
            // A small stream lies in the mini stream, itself in the root entry's chain.
            const std::vector<quint32> container = Chain(Fat, U32(root, 116));
            std::vector<quint32> miniFat;
            for (const quint32 sector : Chain(Fat, U32(Header, 0x3C))) {
                const QByteArray bytes = Sector(sector);
                for (qsizetype at = 0; at < bytes.size(); at += 4)
                    miniFat.push_back(U32(bytes, at));
            }
            const qint64 miniBytes = qint64(1) << MiniShift;
            for (const quint32 mini : Chain(miniFat, start)) {
                // A mini sector's byte offset picks both the container sector and the place within
                // it. With 64-byte mini sectors in 512-byte sectors, mini sector 10 lies at offset
                // 640, which is byte 128 of container sector 1.
                const qint64 offset = qint64(mini) * miniBytes;
                const std::size_t index = std::size_t(offset / SectorBytes);
                // A mini sector past the container's end stops the read, and whatever was already
                // handed over still counts as read.
                if (index >= container.size() || left <= 0)
                    break;
                const QByteArray bytes = Sector(container[index]).mid(offset % SectorBytes, miniBytes);
                take(bytes.left(left));
                left -= bytes.size();
            }
            return true;
        }
        for (const quint32 sector : Chain(Fat, start)) {
            if (left <= 0)
                break;
            const QByteArray bytes = Sector(sector);
            take(bytes.left(left));
            left -= bytes.size();
        }
        return true;
    }

private:
    QByteArray Sector(quint32 number)
    {
        // Numbers at or past the counted sectors, which include the large end-of-chain marks, give
        // an empty array. Callers treat an empty array as unreadable.
        if (number >= FileSectors || !File.seek((qint64(number) + 1) * SectorBytes))
            return {};
        return File.read(SectorBytes);
    }

    // A chain ends at a number past its table (the end mark, or a damaged entry).
    std::vector<quint32> Chain(const std::vector<quint32> &table, quint32 start) const
    {
        std::vector<quint32> chain;
        for (quint32 at = start; at < table.size() && chain.size() < table.size(); at = table[at])
            chain.push_back(at);
        return chain;
    }

    QFile File;
    QByteArray Header;
    int SectorBytes = 512;
    int MiniShift = 6;
    // FileSectors counts only the sectors after the header. Open replaces MiniCutoff with the
    // header's value.
    qint64 FileSectors = 0;
    qint64 MiniCutoff = 4096;
    std::vector<quint32> Fat;
};

} // namespace

// Returns nullopt when the file is not a readable compound file or holds no Workbook or Book
// stream. A stream without DIMENSIONS records yields an all-zero extent.
std::optional<TXlsExtent> ReadXlsExtent(const QString &fileName)
{
    TCompoundFile file(fileName);
    if (!file.Open())
        return std::nullopt;
    TXlsExtent extent;
    QByteArray pending; // the records not yet whole
    quint16 version = Biff8Version;
    const bool read = file.ReadWorkbookStream([&](const QByteArray &bytes) {
        pending += bytes;
        qsizetype at = 0;
        // A record is a 2-byte type, a 2-byte body length and then the body. A record not yet
        // whole in pending waits for the next piece, because records may cross sector boundaries.
        while (at + 4 <= pending.size()) {
            const quint16 type = U16(pending, at);
            const quint16 length = U16(pending, at + 2);
            if (at + 4 + length > pending.size())
                break;
            if (type == BofRecord && length >= 2) {
                // Each BOF sets the layout used for the DIMENSIONS records that follow it.
                version = U16(pending, at + 4);
            } else if (type == DimensionsRecord) {
                const bool biff8 = version == Biff8Version;
                if (length >= (biff8 ? 12 : 8)) {
                    // The last row and column plus one: what the sheet's slots are counted from.
                    const qint64 rows = biff8 ? U32(pending, at + 8) : U16(pending, at + 6);
                    const qint64 columns = U16(pending, at + (biff8 ? 14 : 10));
                    extent.Places += rows * columns;
                    // BIFF8 rows are 32-bit, so they are clamped to INT_MAX before narrowing.
                    // Columns are 16-bit and always fit.
                    extent.Rows = int(std::max<qint64>(extent.Rows, std::min<qint64>(rows, INT_MAX)));
                    extent.Columns = std::max<int>(extent.Columns, int(columns));
                }
            }
            at += 4 + length;
        }
        // Only the whole records are dropped. An incomplete tail stays in pending for the next
        // piece.
        pending.remove(0, at);
    });
    if (!read)
        return std::nullopt;
    return extent;
}
