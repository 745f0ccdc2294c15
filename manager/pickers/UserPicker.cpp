/*
 * Shows every employee in one list so the caller can pick one or several, with a search field that
 * hides the rows that do not match. FillUserPicker reads the staff and group tables, sorts the
 * employees by name and stores each one's name, number, group ID and shown group text in item data
 * roles. ShowMatching and SelectedUsers read those roles, never the formatted row text. showEvent
 * applies the selection mode that the last fill chose, so a fill must come before the show for the
 * mode to take effect. UpdateControls keeps OK and the count label in step with the selection.
 */
#include "UserPicker.h"

#include "DialogButtons.h"
#include "GroupData.h"
#include "NameOrder.h"
#include "StaffData.h"

#include <QFormLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace manager {

namespace {
// The roles start at Qt::UserRole so they never collide with Qt's display or decoration roles.
// GroupPathRole holds the group text exactly as shown, including the no-group text and the
// bracketed fallback, so the search finds rows by those too.
enum TUserRole { NumRole = Qt::UserRole, GroupRole, NameRole, GroupPathRole };
}

TAllUserForm::TAllUserForm(TManagerContext &context, QWidget *parent) : QDialog(parent), Context(context)
{
    setWindowTitle(QStringLiteral("选择用户"));
    EditSearch = new QLineEdit(this);
    EditSearch->setPlaceholderText(QStringLiteral("姓名、编号或分组"));
    EditSearch->setClearButtonEnabled(true);
    // One column scrolled downwards: thousands of names read from top to bottom, not across.
    ListView1 = new QListWidget(this);
    // A double click or a keystroke in the list only selects rows; it never opens an editor on the
    // formatted text.
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LabelChosen = new QLabel(this);
    auto *buttons = OkCancelButtons(this, ButtonOk, ButtonCancel);
    auto *search = new QFormLayout;
    search->addRow(QStringLiteral("查找："), EditSearch);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(ListView1);
    layout->addWidget(LabelChosen);
    layout->addWidget(buttons);
    resize(420, 480);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    // Each change of the search text refilters the whole list at once, with no delay.
    connect(EditSearch, &QLineEdit::textChanged, this, &TAllUserForm::ShowMatching);
    // Clicks, the deselection in ShowMatching and the Ctrl+A handler all report here, so OK and
    // the count always follow the current selection.
    connect(ListView1, &QListWidget::itemSelectionChanged, this, &TAllUserForm::UpdateControls);
    // The filter is installed on the list itself, so the list's key presses reach eventFilter
    // before the list handles its own select-all shortcut.
    ListView1->installEventFilter(this);
}

bool TAllUserForm::eventFilter(QObject *watched, QEvent *event)
{
    // Without AllowMultiple the key falls through to the list's default handling.
    if (watched == ListView1 && event->type() == QEvent::KeyPress && AllowMultiple &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::SelectAll)) {
        // One selection change for all of them, not one per row.
        QItemSelection shown;
        // Rows that the search hides are skipped, so Ctrl+A adds only the rows that are shown.
        for (int i = 0; i < ListView1->count(); ++i)
            if (!ListView1->item(i)->isHidden()) {
                const QModelIndex row = ListView1->model()->index(i, 0);
                shown.select(row, row);
            }
        // Select only adds, so earlier picks, shown or hidden, stay chosen. Returning true keeps
        // the list from also running its own select-all, which would replace them.
        ListView1->selectionModel()->select(shown, QItemSelectionModel::Select);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAllUserForm::FillUserPicker(bool allowMultiple)
{
    // Only stored here; the list's selection mode changes in showEvent.
    AllowMultiple = allowMultiple;
    // Clearing the search emits textChanged while the old rows still exist; they are removed on
    // the next line, and every new row starts out shown.
    EditSearch->clear();
    ListView1->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    // A failed read is reported, and the list is then filled from an empty result, so the dialog
    // still opens, only with fewer rows or none.
    const TResult<QList<TStaffRecord>> names = TStaffStore(Context.Database).ReadNames();
    if (!names)
        Context.ShowError(ReadFailedText(names.Reason()));
    const TResult<std::vector<TGroupRow>> groups = ReadGroupRows(Context.Database);
    if (!groups) // the group numbers are shown instead of the paths
        Context.ShowError(ReadFailedText(groups.Reason()));
    QHash<int, QString> groupPaths;
    // When the group read failed, ValueOr({}) yields no paths, so each grouped row falls back to
    // its bracketed number.
    for (const TGroupRow &group : groups.ValueOr({}))
        groupPaths.insert(group.Num, group.GroupName);
    QList<TPickedUser> users;
    for (const TStaffRecord &name : names.ValueOr({}))
        users.append({name.UserName, name.Num, name.GroupID});
    // By name in the client's one name order (pinyin), as every other list of names.
    SortByName(users, [](const TPickedUser &user) { return user.Name; });
    for (const TPickedUser &user : users) {
        // Group 0 gets the fixed no-group text. An ID with no row in the group table, such as 3,
        // shows as "[3]".
        const QString group = user.GroupID == 0
                                  ? QStringLiteral("未分组")
                                  : groupPaths.value(user.GroupID, QStringLiteral("[%1]").arg(user.GroupID));
        auto *row = new QListWidgetItem(
            icon, QStringLiteral("%1（编号%2，%3）").arg(user.Name).arg(user.Num).arg(group), ListView1);
        // The raw values are kept apart from the display text, so selection and search never parse
        // "name（编号n，group）".
        row->setData(NameRole, user.Name);
        row->setData(NumRole, user.Num);
        row->setData(GroupRole, user.GroupID);
        row->setData(GroupPathRole, group);
    }
    // All rows are new and none is selected, so this disables OK until the operator picks a row.
    UpdateControls();
}

void TAllUserForm::ShowMatching(const QString &typed)
{
    // The text is trimmed, so " 张 " matches like "张", and blanks alone show every row.
    const QString text = typed.trimmed();
    for (int i = 0; i < ListView1->count(); ++i) {
        QListWidgetItem *row = ListView1->item(i);
        // The number is matched as decimal text, so typing 1 finds numbers 1, 10, 21 and so on.
        const bool matches = text.isEmpty() || row->data(NameRole).toString().contains(text, Qt::CaseInsensitive) ||
                             QString::number(row->data(NumRole).toInt()).contains(text) ||
                             row->data(GroupPathRole).toString().contains(text, Qt::CaseInsensitive);
        row->setHidden(!matches);
        // setSelected(false) emits itemSelectionChanged, so OK is disabled when the only pick is
        // filtered out.
        if (!matches && !AllowMultiple)
            row->setSelected(false);
    }
}

QList<TAllUserForm::TPickedUser> TAllUserForm::SelectedUsers() const
{
    QList<TPickedUser> users;
    // Rows are walked in list order, not in click order, so picks come back sorted by name.
    for (int i = 0; i < ListView1->count(); ++i) {
        const QListWidgetItem *row = ListView1->item(i);
        if (row->isSelected())
            users.append({row->data(NameRole).toString(), row->data(NumRole).toInt(), row->data(GroupRole).toInt()});
    }
    return users;
}

void TAllUserForm::showEvent(QShowEvent *event)
{
    // The mode is set at each show, so a fill that changes AllowMultiple takes effect when the
    // dialog is next shown.
    ListView1->setSelectionMode(AllowMultiple ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    if (!AllowMultiple) {
        // A single choice keeps at most one row, also when several were chosen at a multiple use.
        const QList<QListWidgetItem *> chosen = ListView1->selectedItems();
        // Only the first entry that selectedItems() returns stays chosen.
        for (int i = 1; i < chosen.size(); ++i)
            chosen[i]->setSelected(false);
    }
    UpdateControls();
    // Focus goes to the search field, so typing filters at once.
    EditSearch->setFocus();
    QDialog::showEvent(event);
}

void TAllUserForm::UpdateControls()
{
    // Chosen rows that the search hides count too, the same rows SelectedUsers returns.
    const qsizetype chosen = ListView1->selectedItems().size();
    ButtonOk->setEnabled(chosen > 0);
    // In single mode the label is hidden, though its text is still kept up to date.
    LabelChosen->setVisible(AllowMultiple);
    LabelChosen->setText(QStringLiteral("已选择%1人").arg(chosen));
}

} // namespace manager
