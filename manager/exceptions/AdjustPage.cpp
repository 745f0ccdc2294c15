/*
 * Lists adjust records, with buttons to add, modify and delete them. Each list row keeps the
 * record it shows, as read from the database, so a later modify or delete can first check that the
 * row is still stored that way. Add runs the add dialog, inserts with WriteRetrying and puts the
 * new row on top. Modify reads the row again, runs the modify dialog, checks once more after the
 * dialog closes, then writes through WriteRow. The list is read again through LoginFill whenever
 * the page is shown.
 */
#include "AdjustPage.h"

#include "ManagerPages.h"

#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

namespace manager {

// Every row shows this one icon, taken from the page's style.
TAdjustPage::TAdjustPage(TManagerContext &context, QWidget *parent)
    : TExceptionPage(context, parent), RowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView))
{
    // The headers follow the visible TColumn values; NewListRow puts Num after them, in ColNum.
    ListViewAdjust = NewReportList({{QStringLiteral("类型"), 120},
                                    {QStringLiteral("日期"), 200},
                                    {QStringLiteral("说明"), 180},
                                    {QStringLiteral("备注"), 200}},
                                   QAbstractItemView::SingleSelection, this, 1);
    BtnAdjustAdd = new QPushButton(QStringLiteral("添加"), this);
    BtnAdjustModify = new QPushButton(QStringLiteral("修改"), this);
    BtnAdjustDelete = new QPushButton(QStringLiteral("删除"), this);
    LayOutListPage(this, ListViewAdjust, {BtnAdjustAdd, BtnAdjustModify, BtnAdjustDelete});
    // The dialogs are made once, as children of the page, and are reused on every click.
    AdjustAddForm = new TAdjustAddForm(context, this);
    AdjustModifyForm = new TAdjustModifyForm(context, this);

    connect(BtnAdjustAdd, &QPushButton::clicked, this, &TAdjustPage::BtnAdjustAddClick);
    connect(BtnAdjustModify, &QPushButton::clicked, this, &TAdjustPage::BtnAdjustModifyClick);
    connect(BtnAdjustDelete, &QPushButton::clicked, this, &TAdjustPage::BtnAdjustDeleteClick);
}

QStringList TAdjustPage::StatusPanels() const
{
    return PageStatusPanels(PageAdjust, ListViewAdjust->topLevelItemCount());
}

QTreeWidgetItem *TAdjustPage::NewListRow(const TAdjustRecord &record, bool writtenByPage) const
{
    // Num is appended after the visible cells so that it lands in ColNum, where StillAsShown,
    // modify and delete read it back.
    auto *row = new QTreeWidgetItem(AdjustCellTexts(record, writtenByPage) << QString::number(record.Row.Num));
    row->setIcon(0, RowIcon);
    // The kept record is what StoredAsShown later compares with the database.
    KeepRecord(row, std::optional(record));
    return row;
}

bool TAdjustPage::StillAsShown(QTreeWidgetItem *row)
{
    // StoredAsShown has already told the operator and read the list again when this returns false,
    // so the caller must not use row after that.
    return StoredAsShown(row, ReadAdjustRecord(Context.Database, row->text(ColNum).toInt())).has_value();
}

void TAdjustPage::RefreshAdjustList()
{
    // Until the context is ready, nothing is read and the list keeps its rows.
    if (Context.ReadyToFill())
        FillList(ListViewAdjust, LoadAdjustRecords(Context.Database),
                 [this](const TAdjustRecord &record) { return NewListRow(record, false); });
}

void TAdjustPage::BtnAdjustAddClick()
{
    // Cancel writes nothing and leaves the status bar as it is.
    if (!RunModal(*AdjustAddForm))
        return;
    TAdjustRecord record = AdjustAddForm->Record();
    // On success the insert yields the new Num; on failure no row is added, but the status bar is
    // still updated.
    if (const TResult<int> num = Context.WriteRetrying([&] { return InsertAdjustRecord(Context.Database, record); })) {
        record.Row.Num = *num;
        QTreeWidgetItem *row = NewListRow(record, true);
        // The kept record is replaced by the one read back. If that read fails, none is kept, so
        // the next modify or delete finds the row changed.
        KeepRecord(row, ReadAdjustRecord(Context.Database, *num));
        // Index 0 keeps the list newest first without reading it again.
        ListViewAdjust->insertTopLevelItem(0, row);
    }
    Context.UpdateStatusBar();
}

void TAdjustPage::BtnAdjustModifyClick()
{
    QTreeWidgetItem *row = SelectedRow(ListViewAdjust);
    if (!row) {
        Context.Inform(QStringLiteral("请先选择一条调整数据。"));
        return;
    }
    const int num = row->text(ColNum).toInt();
    // The dialog starts from the stored record, not from the cell texts.
    const std::optional<TAdjustRecord> stored = StoredAsShown(row, ReadAdjustRecord(Context.Database, num));
    if (!stored)
        return;
    AdjustModifyForm->AdjustType = stored->Row.Type;
    AdjustModifyForm->SetRecord(*stored);
    // Another client may have changed or removed the row while the dialog was open. In that case
    // nothing is written, and the list has already been read again.
    if (!RunModal(*AdjustModifyForm) || !StillAsShown(row))
        return;
    TAdjustRecord record = AdjustModifyForm->Record();
    // The row's Num is set on the record, so the record written and kept refers to the same row.
    record.Row.Num = num;
    // False means the write failed or the row was gone; in the second case the list has been
    // refilled, so row is not touched.
    if (WriteRow([&] { return UpdateAdjustRecord(Context.Database, num, record); })) {
        SetRowCells(row, AdjustCellTexts(record, true));
        KeepRecord(row, ReadAdjustRecord(Context.Database, num));
    }
}

void TAdjustPage::BtnAdjustDeleteClick()
{
    // Num is taken from ColNum; the base page asks, checks again and deletes.
    DeleteSelectedRow(ListViewAdjust, TExceptionTable::Adjust, ColNum, QStringLiteral("请先选择一条调整数据。"),
                      QStringLiteral("您真的要删除该调整数据吗?"));
}

} // namespace manager
