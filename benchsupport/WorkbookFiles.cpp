/*
 * Writes a zip package with minizip, one entry per part in the map's order of paths. Each part is
 * streamed as head, repeated piece and tail, so a huge part never lies whole in memory.
 */
#include "WorkbookFiles.h"

#include <QFile>

#include <minizip/zip.h>

bool WritePackage(const QString &fileName, const std::map<QString, TPackagePart> &parts)
{
    zipFile zip = zipOpen64(QFile::encodeName(fileName).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    // Empty buffers are skipped instead of being written.
    const auto write = [zip](const QByteArray &bytes) {
        return bytes.isEmpty() || zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK;
    };
    bool written = true;
    for (const auto &[name, part] : parts) {
        // The final 1 marks the entry as zip64, so entries over 4 GB can be written.
        written = zipOpenNewFileInZip64(zip, name.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1) == ZIP_OK &&
                  write(part.Head);
        // Pieces joined into blocks of about a megabyte: one call per piece would take long.
        const qint64 perBlock = part.Piece.isEmpty() ? 1 : std::max<qint64>(1, (1 << 20) / part.Piece.size());
        const QByteArray block = part.Piece.repeated(qsizetype(std::min(perBlock, part.Times)));
        for (qint64 done = 0; written && done < part.Times; done += perBlock)
            written = write(part.Times - done >= perBlock ? block : part.Piece.repeated(qsizetype(part.Times - done)));
        written = written && write(part.Tail) && zipCloseFileInZip(zip) == ZIP_OK;
        if (!written)
            break;
    }
    // zipClose runs even after a failure so the handle is released; the result is false if either
    // step failed.
    return zipClose(zip, nullptr) == ZIP_OK && written;
}
