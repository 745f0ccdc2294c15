/*
 * The non-modal window that lists one terminal's users. Rows are added by AddUser and removed only
 * by DeleteUsers or ClearUsers(bool), when the server's replies arrive. Button1 and Button2 send
 * DelUserEx and ClearUser for MachineNumber through the context. A deletion keeps the enroll
 * numbers it asked for in RequestedDeletions, so the reply can name the users that were not
 * deleted. Button4 builds a workbook from the list itself: ExportRows reads the titles, the texts
 * and the PictureRole marks back from the rows, and FillWorkbook writes them to one-based cells.
 */
#include "MachineUserForm.h"
#include "ReportList.h"
#include "Workbook.h"
#include "WorkbookExport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace manager {

namespace {
// The mark columns are 4, 5 and 6. AddUser and ExportRows address them as FirstMarkColumn plus 0
// to 2, so the header order in the constructor must keep fingerprint 1, fingerprint 2 and face
// last.
constexpr int FirstMarkColumn = 4; // fingerprint 1, fingerprint 2, face
constexpr int ColumnCount = 7;
} // namespace

bool SendDelUserEx(TManagerContext &context, int machID, const QStringList &enrollNumbers)
{
    return context.SendRequest(ManagerProtocol::Word::DelUserEx, ServerRequest::DelUserEx(machID, enrollNumbers),
                               false);
}

bool SendClearUser(TManagerContext &context, int machID)
{
    return context.SendRequest(ManagerProtocol::Word::ClearUser, ServerRequest::ClearUser(machID), false);
}

TMachineUserForm::TMachineUserForm(TManagerContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Context(context)
{
    setWindowTitle(QStringLiteral("考勤机用户"));
    setModal(false);
    // ExtendedSelection lets several users be chosen for one DelUserEx. The three mark columns
    // keep the default width.
    ListView1 = NewReportList({{QStringLiteral("编号"), 60},
                               {QStringLiteral("姓名"), 90},
                               {QStringLiteral("类型"), 80},
                               {QStringLiteral("状态"), 70},
                               {QStringLiteral("指纹1")},
                               {QStringLiteral("指纹2")},
                               {QStringLiteral("人脸")}},
                              QAbstractItemView::ExtendedSelection, this);
    Panel1 = new QLabel(this);
    Button1 = new QPushButton(QStringLiteral("删除用户"), this);
    Button2 = new QPushButton(QStringLiteral("清空用户"), this);
    Button3 = new QPushButton(QStringLiteral("退出"), this);
    Button4 = new QPushButton(QStringLiteral("导出列表"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Panel1, 1);
    for (QPushButton *button : {Button1, Button2, Button4, Button3})
        buttons->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListView1);
    layout->addLayout(buttons);
    resize(620, 420);
    connect(Button1, &QPushButton::clicked, this, &TMachineUserForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TMachineUserForm::Button2Click);
    // Exit only hides the window, so the list and MachineNumber stay for the next showing.
    connect(Button3, &QPushButton::clicked, this, &QWidget::hide);
    connect(Button4, &QPushButton::clicked, this, &TMachineUserForm::Button4Click);
}

void TMachineUserForm::Button1Click()
{
    // The selection is checked before the question, so an empty choice never reaches the
    // confirmation.
    if (SelectedRowsInOrder(ListView1).isEmpty()) {
        Context.Inform(QStringLiteral("请选择要删除的用户。"));
        return;
    }
    if (!Context.Ask(QStringLiteral("警告：直接删除考勤机上的用户后，请重新把用户数据下发到该考勤机上。"
                                    "您是否真的要删除选中的用户？"),
                     QStringLiteral("提示"), true))
        return;
    // Read after the question: a reply handled while it was open may have removed rows.
    QStringList enrollNumbers;
    for (const QTreeWidgetItem *row : SelectedRowsInOrder(ListView1))
        enrollNumbers << row->text(0);
    // If every selected row vanished while the question was open, nothing is sent.
    if (enrollNumbers.isEmpty())
        return;
    // RequestedDeletions is replaced only when the request went out. A busy context leaves it
    // unchanged and sends nothing.
    if (SendDelUserEx(Context, MachineNumber, enrollNumbers))
        RequestedDeletions = enrollNumbers;
}

void TMachineUserForm::Button2Click()
{
    if (Context.Ask(QStringLiteral("警告：清空考勤机上的用户后，请重新把用户数据下发到该考勤机上。"
                                   "您是否真的要清空该考勤机上的用户？"),
                    QStringLiteral("提示"), true))
        SendClearUser(Context, MachineNumber);
}

void TMachineUserForm::AddUser(const TTerminalUser &user)
{
    auto *row = new QTreeWidgetItem(ListView1);
    row->setText(0, user.Enroll);
    row->setText(1, user.Name);
    row->setText(2, user.Administrator ? QStringLiteral("管理员") : QStringLiteral("普通用户"));
    row->setText(3, user.Enabled ? QStringLiteral("启用") : QStringLiteral("禁用"));
    SetRowPicture(row, 0, TerminalUserPicture());
    const bool present[] = {user.Finger1, user.Finger2, user.Face};
    for (int i = 0; i < 3; ++i)
        if (present[i]) {
            // The mark is stored as data, not only as an icon, so that ExportRows can read it
            // back. A missing template leaves the role unset, which reads as 0 and exports as "0".
            row->setData(FirstMarkColumn + i, PictureRole, int(MarkPicture));
            row->setIcon(FirstMarkColumn + i, PresentMarkPicture());
        }
}

void TMachineUserForm::DeleteUsers(const QStringList &enrollNumbers)
{
    for (const QString &enroll : enrollNumbers)
        delete FindRowByCaption(ListView1, enroll);
    ShowUserCount();
    QStringList kept;
    // std::exchange empties RequestedDeletions while its old value is walked, so a later reply
    // compares against nothing. Example: asked 1, 2, 3, reply 1, 3 gives kept = {2} and the
    // message "1个用户未能…".
    for (const QString &enroll : std::exchange(RequestedDeletions, {}))
        if (!enrollNumbers.contains(enroll))
            kept << enroll;
    // The terminal did not answer for them or refused: they may be thousands, so the list is bounded.
    if (!kept.isEmpty())
        Context.InformListed({QStringLiteral("%1个用户未能从考勤机删除，仍保留在考勤机上。").arg(kept.size()),
                              QStringLiteral("未删除的用户："), kept});
}

void TMachineUserForm::ClearUsers(bool cleared)
{
    if (!cleared) {
        Context.Inform(QStringLiteral("清空考勤机上的用户失败，用户仍保留在考勤机上。"));
        return;
    }
    // The list empties only on success; on failure the rows stay as the server last listed them.
    ListView1->clear();
    ShowUserCount();
}

// Panel1 keeps its old text; only ShowUserCount refreshes the count.
void TMachineUserForm::ClearUsers() { ListView1->clear(); }

void TMachineUserForm::ShowUserCount()
{
    Panel1->setText(QStringLiteral("共%1个用户").arg(ListView1->topLevelItemCount()));
}

QList<QStringList> TMachineUserForm::ExportRows() const
{
    QStringList titles;
    for (int column = 0; column < ColumnCount; ++column)
        titles << ListView1->headerItem()->text(column);
    // The titles come first, so the sheet's first row is the header.
    QList<QStringList> rows{titles};
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ListView1->topLevelItem(i);
        QStringList cells{item->text(0), item->text(1), item->text(2), item->text(3)};
        for (int column = FirstMarkColumn; column < ColumnCount; ++column)
            cells << (item->data(column, PictureRole).toInt() == MarkPicture ? QStringLiteral("1")
                                                                             : QStringLiteral("0"));
        rows << cells;
    }
    return rows;
}

void TMachineUserForm::FillWorkbook(TWorkbookWriter &book) const
{
    book.SetSheetFormat(2, 10, QStringLiteral("宋体"));
    book.SetRowHeight(16);
    // The writer's rows and columns start at 1, hence 1..ColumnCount here and r + 1, c + 1 below.
    for (int column = 1; column <= ColumnCount; ++column)
        book.SetColumnWidth(column, 12);
    const QList<QStringList> rows = ExportRows();
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            book.SetCell(r + 1, c + 1, rows[r][c]);
}

void TMachineUserForm::Button4Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TWorkbookWriter book;
    FillWorkbook(book);
    // The wait cursor covers only the building of the workbook and is restored before
    // ExportWorkbook runs.
    QApplication::restoreOverrideCursor();
    ExportWorkbook(Context, windowTitle(), book);
}

} // namespace manager
