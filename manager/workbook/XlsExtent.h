#pragma once
// What the sheets of an .xls workbook claim to span, read before the .xls library opens the file: the
// library keeps a slot for every place of every sheet's claimed extent, so a file of a few kilobytes
// that claims 65,536 rows by 256 columns would take a quarter of a gigabyte.

#include <QString>

#include <optional>

struct TXlsExtent {
    qint64 Places = 0; // rows times columns, summed over the sheets
    int Rows = 0;      // the most rows one sheet claims
    int Columns = 0;   // the most columns one sheet claims
};

// The extent the workbook stream of an .xls compound file declares (its DIMENSIONS records); nullopt
// when the file holds no readable workbook stream.
std::optional<TXlsExtent> ReadXlsExtent(const QString &fileName);
