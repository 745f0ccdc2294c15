/*
 * Lists special no-attendance periods, with no approval step. Each row holds the SpecialCellTexts
 * cells followed by hidden Num and GroupID cells, plus a kept copy of the stored record. Add and
 * modify first refill both pickers, then run the dialog and write the record. After that they
 * rebuild the row's cells from the dialog and keep a fresh read of the stored record. Modify
 * checks the row against the database with StoredAsShown before the dialog and again after OK.
 */
#include "SpecialPage.h"

#include "GroupData.h"
#include "GroupPicker.h"
#include "ManagerPages.h"
#include "UserPicker.h"

#include <QPushButton>
#include <QTreeWidget>

namespace manager {

TSpecialPage::TSpecialPage(TManagerContext &context, QWidget *parent) : TExceptionPage(context, parent)
{
    // The five headers are the visible cells from SpecialCellTexts; Num and GroupID follow as
    // hidden cells.
    ListViewSpecial = NewReportList({{QStringLiteral("不考勤开始时间"), 130},
                                     {QStringLiteral("不考勤结束时间"), 120},
                                     {QStringLiteral("对象"), 80},
                                     {QStringLiteral("对象名"), 200},
                                     {QStringLiteral("原因"), 200}},
                                    QAbstractItemView::SingleSelection, this, 2);
    BtnSpecialAdd = new QPushButton(QStringLiteral("添加"), this);
    BtnSpecialModify = new QPushButton(QStringLiteral("修改"), this);
    BtnSpecialDelete = new QPushButton(QStringLiteral("删除"), this);
    LayOutListPage(this, ListViewSpecial, {BtnSpecialAdd, BtnSpecialModify, BtnSpecialDelete});
    AllUserForm = new TAllUserForm(context, this);
    // The group picker gets no context; its groups are supplied by PreparePickers before each
    // dialog.
    AllGroupForm = new TAllGroupForm(this);
    SpecialAddForm = new TSpecialAddForm(context, *AllUserForm, *AllGroupForm, RunModal, this);
    SpecialModifyForm = new TSpecialModifyForm(context, *AllUserForm, *AllGroupForm, RunModal, this);

    connect(BtnSpecialAdd, &QPushButton::clicked, this, &TSpecialPage::BtnSpecialAddClick);
    connect(BtnSpecialModify, &QPushButton::clicked, this, &TSpecialPage::BtnSpecialModifyClick);
    connect(BtnSpecialDelete, &QPushButton::clicked, this, &TSpecialPage::BtnSpecialDeleteClick);
}

QStringList TSpecialPage::StatusPanels() const
{
    return PageStatusPanels(PageSpecial, ListViewSpecial->topLevelItemCount());
}

void TSpecialPage::RefreshSpecialList()
{
    if (!Context.ReadyToFill())
        return;
    FillList(ListViewSpecial, LoadSpecialList(Context.Database), [](const TSpecialListRecord &row) {
        // The Num and GroupID texts are appended after the visible cells, where ColNum and
        // ColGroupID expect them.
        auto *item = new QTreeWidgetItem(SpecialCellTexts(row.Record, SpecialObjectNameText(row))
                                         << QString::number(row.Record.Num) << QString::number(row.Record.GroupID));
        KeepRecord(item, std::optional(row.Record));
        return item;
    });
}

bool TSpecialPage::StillAsShown(QTreeWidgetItem *row)
{
    return StoredAsShown(row, ReadSpecialRecord(Context.Database, row->text(ColNum).toInt())).has_value();
}

void TSpecialPage::PreparePickers()
{
    AllUserForm->FillUserPicker(true);
    const TResult<std::vector<TGroupRow>> groups = ReadGroupRows(Context.Database);
    // A failed read is reported, but the picker is still given an empty list, so the dialog opens
    // with no group to choose.
    if (!groups) // no group is offered
        Context.ShowError(ReadFailedText(groups.Reason()));
    QList<TGroupChoice> choices;
    for (const TGroupRow &group : groups.ValueOr({}))
        choices.append({group.Num, group.GroupName});
    AllGroupForm->SetGroups(choices);
}

QStringList TSpecialPage::DialogCells(const TSpecialForm &form, const TSpecialRecord &record)
{
    // The object name comes from the dialog's listed-user count and shown group path, with no read
    // from the database.
    const QString objectName = SpecialObjectNameText(record.Object, form.ListedUserCount(), form.GroupText());
    return SpecialCellTexts(record, objectName);
}

void TSpecialPage::BtnSpecialAddClick()
{
    PreparePickers();
    if (!RunModal(*SpecialAddForm))
        return;
    TSpecialRecord record = SpecialAddForm->Record();
    if (const TResult<int> num = Context.WriteRetrying([&] { return InsertSpecialRecord(Context.Database, record); })) {
        // The row is built from the dialog, but the kept copy is read back by the new Num so it
        // matches the stored row.
        auto *row = new QTreeWidgetItem(DialogCells(*SpecialAddForm, record)
                                        << QString::number(*num) << QString::number(record.GroupID));
        KeepRecord(row, ReadSpecialRecord(Context.Database, *num));
        // Inserted at the top, the same place a full load would put the newest row.
        ListViewSpecial->insertTopLevelItem(0, row);
    }
    Context.UpdateStatusBar();
}

void TSpecialPage::BtnSpecialModifyClick()
{
    QTreeWidgetItem *row = SelectedRow(ListViewSpecial);
    if (!row) {
        Context.Inform(QStringLiteral("请选择要修改的数据。"));
        return;
    }
    const int num = row->text(ColNum).toInt();
    // The pickers are refilled before the stored row is checked, so the dialog offers current
    // users and groups.
    PreparePickers();
    const std::optional<TSpecialRecord> stored = StoredAsShown(row, ReadSpecialRecord(Context.Database, num));
    if (!stored)
        return;
    TSpecialModifyForm &form = *SpecialModifyForm;
    form.SetRange(stored->Range);
    form.SpecialObject = stored->Object;
    form.SetRemark(stored->Remark);
    // Each stored line keeps its text; a user who no longer exists shows without a name.
    QList<QPair<QString, QString>> users;
    // Example: the line "17" shows the name of user 17, while a line that is not a number shows an
    // empty name. Either way the text is kept in column 1 and written back unchanged by Record.
    for (const QString &line : stored->UserLines) {
        bool isNumber = false;
        const int userNum = line.toInt(&isNumber);
        users.append({isNumber ? StaffUserName(Context.Database, userNum) : QString(), line});
    }
    form.SetUsers(users);
    // The group is loaded even when another object is stored, so switching to "指定组" shows the
    // stored group.
    form.SetGroup({stored->GroupID, GroupPath(Context.Database, stored->GroupID)});
    if (!RunModal(form) || !StillAsShown(row))
        return;
    const TSpecialRecord record = form.Record();
    // On success, the visible cells, the hidden GroupID and the kept copy are all updated; the row
    // count is unchanged, so the status bar is not touched.
    if (WriteRow([&] { return UpdateSpecialRecord(Context.Database, num, record); })) {
        SetRowCells(row, DialogCells(form, record));
        row->setText(ColGroupID, QString::number(record.GroupID));
        KeepRecord(row, ReadSpecialRecord(Context.Database, num));
    }
}

void TSpecialPage::BtnSpecialDeleteClick()
{
    // Deletion, its confirmation and removal from the list are handled by the shared helper.
    DeleteSelectedRow(ListViewSpecial, TExceptionTable::Special, ColNum, QStringLiteral("请选择要删除的数据。"),
                      QStringLiteral("您确定要删除选中的数据吗？"));
}

} // namespace manager
