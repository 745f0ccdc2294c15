#include "ExceptionPage.h"

#include "ExceptionRows.h"

#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>

namespace manager {

namespace {
constexpr int ImageRole = Qt::UserRole;
}

void TExceptionPage::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) // not when the window system shows the window again
        LoginFill();
    TManagerPage::showEvent(event);
}

void TExceptionPage::DeleteSelectedRow(QTreeWidget *list, TExceptionTable table, int numColumn,
                                       const QString &noSelection, const QString &question)
{
    QTreeWidgetItem *row = SelectedRow(list);
    if (!row) {
        Context.Inform(noSelection);
        return;
    }
    if (!Context.Ask(question, QStringLiteral("提示"), false) || !StillAsShown(row))
        return;
    if (DeleteExceptionRow(Context.Database, table, row->text(numColumn).toInt()))
        delete row;
    Context.UpdateStatusBar();
}

TApprovalPage::TApprovalPage(TManagerContext &context, TRequestTable table, int activeColumn, QWidget *parent)
    : TExceptionPage(context, parent), Table(table), ActiveColumn(activeColumn),
      PendingIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion)),
      ApprovedIcon(style()->standardIcon(QStyle::SP_DialogApplyButton))
{
}

int TApprovalPage::RowImage(const QTreeWidgetItem *row) { return row->data(0, ImageRole).toInt(); }

void TApprovalPage::ShowApproval(QTreeWidgetItem *row, int active, const QString &approverName) const
{
    const int image = IsApproved(active) ? 1 : 0;
    row->setData(0, ImageRole, image);
    row->setIcon(0, image == 1 ? ApprovedIcon : PendingIcon);
    row->setText(ApproverColumn, ApproverCellText(active, approverName));
    row->setText(ActiveColumn, QString::number(active));
}

void TApprovalPage::ApproveSelected(QTreeWidget *list)
{
    QTreeWidgetItem *row = SelectedRow(list);
    if (!row) {
        Context.Inform(QStringLiteral("请选择要审批的请假记录。"));
        return;
    }
    if (RowImage(row) == 1 || !StillAsShown(row))
        return; // approved already, or changed meanwhile (said and read again)
    if (SetApproval(Context.Database, Table, row->text(NumColumn).toInt(), asAdministrator)) {
        ShowApproval(row, asAdministrator, QString());
        KeepStored(row);
    }
}

void TApprovalPage::WithdrawSelected(QTreeWidget *list)
{
    QTreeWidgetItem *row = SelectedRow(list);
    if (!row) {
        Context.Inform(QStringLiteral("请选择要取消审批的请假记录。"));
        return;
    }
    if (RowImage(row) == 0)
        return;
    if (!Context.Ask(QStringLiteral("您确定要取消该项目的审批吗？"), QStringLiteral("提示"), false) ||
        !StillAsShown(row))
        return;
    if (SetApproval(Context.Database, Table, row->text(NumColumn).toInt(), asPending)) {
        ShowApproval(row, asPending, QString());
        KeepStored(row);
    }
}

} // namespace manager
