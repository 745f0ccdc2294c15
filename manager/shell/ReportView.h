#pragma once
// The report-style lists of the client: read-only, whole rows, the selection kept visible when the
// list loses the focus. Column 0 is the row's caption and column k + 1 its sub-item k; sub-items
// without a column of their own sit in hidden columns after the visible ones. A visible column is
// never narrower than its caption, and widens when the list's values need more room.

#include <QAbstractItemView>
#include <QList>
#include <QString>

class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace manager {

class TReportRows;

struct TListColumn {
    QString Title;
    int Width = 0; // 0: as wide as the caption
};

// Sets up list with the visible columns and hiddenColumns untitled hidden columns behind them.
void SetUpReportList(QTreeWidget *list, const QList<TListColumn> &columns, QAbstractItemView::SelectionMode selection,
                     int hiddenColumns = 0);
// A new list set up as SetUpReportList does.
QTreeWidget *NewReportList(const QList<TListColumn> &columns, QAbstractItemView::SelectionMode selection,
                           QWidget *parent, int hiddenColumns = 0);
// The same over rows (ReportRows.h), for a list of thousands of rows; the view shows rows.
QTreeView *NewReportView(TReportRows *rows, const QList<TListColumn> &columns,
                         QAbstractItemView::SelectionMode selection, QWidget *parent, int hiddenColumns = 0);

// Holds back the widening of list's columns while a long fill adds or changes its rows and lets
// events through; the columns are fitted once, when the last hold ends. Fitting measures up to a
// thousand rows per column, far more than a row costs to fill.
class TColumnFitHold {
public:
    explicit TColumnFitHold(QTreeView *list);
    ~TColumnFitHold();
    TColumnFitHold(const TColumnFitHold &) = delete;
    TColumnFitHold &operator=(const TColumnFitHold &) = delete;

private:
    QTreeView *List;
};

// The first selected row; nullptr when none is.
QTreeWidgetItem *SelectedRow(const QTreeWidget *list);
// The selected rows in list order.
QList<QTreeWidgetItem *> SelectedRowsInOrder(const QTreeWidget *list);

} // namespace manager
