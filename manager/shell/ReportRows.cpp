/*
 * A table model that holds report rows as string lists under column titles and shows one icon in
 * each row's first column. SetTitles and SetRows replace their data inside a model reset, so
 * attached views read everything again. LongestTexts picks the rows whose text in one column is
 * widest.
 */
#include "ReportRows.h"

#include <algorithm>
#include <utility>

namespace manager {

TReportRows::TReportRows(QIcon picture, QObject *parent) : QAbstractTableModel(parent), Picture(std::move(picture)) {}

void TReportRows::SetTitles(QStringList titles)
{
    beginResetModel();
    Titles = std::move(titles);
    endResetModel();
}

void TReportRows::SetRows(QList<QStringList> rows)
{
    beginResetModel();
    // The swap takes the new rows without copying them; the old rows leave with the argument.
    Rows.swap(rows);
    endResetModel();
}

QList<int> TReportRows::LongestTexts(int column, int count) const
{
    // Characters at or above U+1100 count twice as wide ones, so "ab中" counts 4.
    const auto length = [](const QString &text) {
        qsizetype units = text.size();
        for (QChar c : text)
            if (c.unicode() >= 0x1100)
                ++units;
        return units;
    };
    std::vector<std::pair<qsizetype, int>> lengths;
    lengths.reserve(std::size_t(Rows.size()));
    for (int row = 0; row < Rows.size(); ++row)
        lengths.emplace_back(column < Rows[row].size() ? length(Rows[row][column]) : 0, row);
    // A count above the number of rows is cut to that number, and partial_sort orders only that
    // many entries, longest first.
    const auto kept = lengths.begin() + std::min<qsizetype>(count, qsizetype(lengths.size()));
    std::partial_sort(lengths.begin(), kept, lengths.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<int> rows;
    for (auto it = lengths.begin(); it != kept; ++it)
        rows << it->second;
    return rows;
}

// A flat table: a valid parent has no children.
int TReportRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(Rows.size()); }

int TReportRows::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(Titles.size()); }

QVariant TReportRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Rows.size())
        return {};
    if (role == Qt::DisplayRole) {
        const QStringList &texts = Rows[index.row()];
        // A row shorter than Titles shows empty cells in its missing columns.
        return index.column() < texts.size() ? texts[index.column()] : QString();
    }
    if (role == Qt::DecorationRole && index.column() == 0)
        return Picture;
    return {};
}

QVariant TReportRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Titles.size())
        return Titles[section];
    return {};
}

} // namespace manager
