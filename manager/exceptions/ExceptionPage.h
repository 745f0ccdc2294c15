#pragma once
// The base of the four exception pages, and of the two whose rows wait for approval (leave and
// replacements).

#include "ExceptionData.h"
#include "ExceptionWidgets.h"
#include "ManagerPage.h"

#include <QIcon>
#include <QTreeWidgetItem>

#include <functional>
#include <optional>

Q_DECLARE_METATYPE(TAdjustRecord)
Q_DECLARE_METATYPE(TLeaveRecord)
Q_DECLARE_METATYPE(TReplaceRecord)
Q_DECLARE_METATYPE(TSpecialRecord)

namespace manager {

class TExceptionPage : public TManagerPage {
    Q_OBJECT
public:
    using TManagerPage::TManagerPage;

    // Runs the page's dialogs and pickers; tests answer them through it.
    TRunModal RunModal = ExecModal;

protected:
    // Others (the web, other clients) change these tables: the list is read again whenever the page
    // is shown.
    void showEvent(QShowEvent *event) override;

    // Without a selection: noSelection. Otherwise asks question and deletes the selected row's table
    // row by the Num in numColumn, when it is still as shown; the list drops the row when that worked.
    // Then the status bar.
    void DeleteSelectedRow(QTreeWidget *list, TExceptionTable table, int numColumn, const QString &noSelection,
                           const QString &question);

    // The page's own change of a row (write: whether the row was there), tried again as long as the
    // database refuses it and the operator asks; true when written. A row gone meanwhile is said and
    // the list read again.
    bool WriteRow(const std::function<TResult<bool>()> &write);

    // Fills list with a row per record that makeRow makes, or says why the records could not be read.
    template <typename Record, typename MakeRow>
    void FillList(QTreeWidget *list, const TResult<QList<Record>> &records, MakeRow makeRow)
    {
        list->clear();
        if (records) {
            QList<QTreeWidgetItem *> rows;
            for (const Record &record : *records)
                rows << makeRow(record);
            list->addTopLevelItems(rows);
        }
        Context.UpdateStatusBar();
        if (!records)
            Context.ShowError(ReadFailedText(records.Reason()));
    }

    // Reads row's record again: true when it is stored as the list shows it. Otherwise the operator
    // is told that it is gone or changed and the list is read again (row no longer exists then), or
    // why it could not be read.
    virtual bool StillAsShown(QTreeWidgetItem *row) = 0;

    // The list row remembers the record it shows, as stored; nullopt when it could not be read.
    template <typename Record> static void KeepRecord(QTreeWidgetItem *row, const std::optional<Record> &stored)
    {
        row->setData(0, StoredRecordRole, stored ? QVariant::fromValue(*stored) : QVariant());
    }
    // A record read again after the page's write; one that cannot be read is remembered as none, so
    // that the row is checked as changed before it is written again.
    template <typename Record>
    static void KeepRecord(QTreeWidgetItem *row, const TResult<std::optional<Record>> &stored)
    {
        KeepRecord(row, stored.ValueOr(std::nullopt));
    }

    // The record the row remembers; nullopt when it could not be read.
    template <typename Record> static std::optional<Record> ShownRecord(const QTreeWidgetItem *row)
    {
        const QVariant shown = row->data(0, StoredRecordRole);
        return shown.canConvert<Record>() ? std::optional<Record>(shown.value<Record>()) : std::nullopt;
    }

    // stored, the row's record read again, when it is stored as the list shows it; otherwise nullopt,
    // said as StillAsShown says it.
    template <typename Record>
    std::optional<Record> StoredAsShown(QTreeWidgetItem *row, const TResult<std::optional<Record>> &stored)
    {
        if (!stored) {
            Context.ShowError(ReadFailedText(stored.Reason()));
            return std::nullopt;
        }
        if (*stored && ShownRecord<Record>(row) == *stored)
            return *stored;
        Context.Inform(*stored ? StaleDataText : GoneDataText);
        LoginFill();
        return std::nullopt;
    }

private:
    static constexpr int StoredRecordRole = Qt::UserRole + 1;
};

// Leave and replacement rows: an icon for pending or approved, the approver's name in column
// ApproverColumn, Active in activeColumn and Num in NumColumn.
class TApprovalPage : public TExceptionPage {
    Q_OBJECT
public:
    TApprovalPage(TManagerContext &context, TRequestTable table, int activeColumn, QWidget *parent);

    static constexpr int ApproverColumn = 3;
    static constexpr int NumColumn = 7;

    // The icon a row shows: 0 pending, 1 approved.
    static int RowImage(const QTreeWidgetItem *row);

protected:
    // Writes the approval columns of row: its icon, approver text and Active.
    void ShowApproval(QTreeWidgetItem *row, int active, const QString &approverName) const;
    // "审批…" on the selected row of list: a pending row becomes approved by an administrator. Whatever
    // the list shows, the row is decided and written in one statement that holds only while it is
    // stored as shown; otherwise the operator reads that it changed (or is gone) and the list is read
    // again. An approved row is only checked that way.
    void ApproveSelected(QTreeWidget *list);
    // "取消审批" on the selected row of list, after the question: an approved row becomes pending, in
    // the same way. A pending row is only checked.
    void WithdrawSelected(QTreeWidget *list);
    // After the page's own write: the row remembers its record as now stored.
    virtual void KeepStored(QTreeWidgetItem *row) = 0;
    // Active of row's request becomes active when the request is stored as the row shows it.
    virtual TResult<TRowWrite> SetActiveAsShown(QTreeWidgetItem *row, int active) = 0;
    template <typename Record> TResult<TRowWrite> WriteActiveAsShown(QTreeWidgetItem *row, int active)
    {
        std::optional<Record> shown = ShownRecord<Record>(row);
        if (!shown)
            return TRowWrite::Changed;
        const TResult<TRowWrite> written = SetApprovalAsShown(Context.Database, *shown, active);
        if (written && *written == TRowWrite::Written) {
            shown->Row.Active = active;
            KeepRecord(row, shown);
        }
        return written;
    }

private:
    // SetActiveAsShown, and what the operator reads when it failed or did not hold; true when written.
    bool WriteActive(QTreeWidgetItem *row, int active);

    TRequestTable Table;
    int ActiveColumn;
    QIcon PendingIcon;
    QIcon ApprovedIcon;
};

} // namespace manager
