#pragma once
// The rows of a report list that holds thousands of them (ReportView.h) as plain texts: a whole
// fill is one reset of the view instead of an item per row, which costs far more to make, to lay out
// and to throw away again than the texts themselves.

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QStringList>

namespace manager {

class TReportRows : public QAbstractTableModel {
    Q_OBJECT
public:
    // picture: shown before each row's caption.
    explicit TReportRows(QIcon picture, QObject *parent = nullptr);

    // Every column's caption, the hidden ones included.
    void SetTitles(QStringList titles);
    // Replaces every row at once: texts[0] is the caption, texts[k + 1] sub-item k.
    void SetRows(QList<QStringList> rows);
    const QStringList &RowTexts(int row) const { return Rows[row]; }
    // Up to count rows whose texts in column are the longest, a character of the wide scripts
    // counting twice: the rows to measure for the column's width.
    QList<int> LongestTexts(int column, int count) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList Titles;
    QIcon Picture;
    QList<QStringList> Rows;
};

} // namespace manager
