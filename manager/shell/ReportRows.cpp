#include "ReportRows.h"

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
    Rows.swap(rows);
    endResetModel();
}

int TReportRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(Rows.size()); }

int TReportRows::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(Titles.size()); }

QVariant TReportRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Rows.size())
        return {};
    if (role == Qt::DisplayRole) {
        const QStringList &texts = Rows[index.row()];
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
