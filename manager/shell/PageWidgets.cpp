/*
 * Helpers the pages share: a date picker, a masked password box, the layout of a list page, and
 * the check that a list may be filled now.
 */
#include "PageWidgets.h"
#include "ManagerContext.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace manager {

QDateEdit *NewDatePicker(QWidget *parent)
{
    auto *picker = new QDateEdit(parent);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    return picker;
}

void MaskAsPassword(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // The style sheet takes the mask as a code point, so '*' goes in as 42.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: %1").arg(int(u'*')));
}

bool ReadyToFillList(TManagerContext &context, QTreeWidget *list)
{
    if (context.ReadyToFill())
        return true;
    // Only a list that still holds rows is cleared, so an empty list triggers no status bar
    // update.
    if (list->topLevelItemCount() > 0) {
        list->clear();
        context.UpdateStatusBar();
    }
    return false;
}

void LayOutListPage(QWidget *page, QTreeView *list, const QList<QWidget *> &panel)
{
    auto *controls = new QVBoxLayout;
    for (QWidget *control : panel)
        controls->addWidget(control);
    controls->addStretch();
    auto *layout = new QHBoxLayout(page);
    // With stretch factor 1 the list takes all spare width, and the stretch after the controls
    // keeps them at the top.
    layout->addWidget(list, 1);
    layout->addLayout(controls);
}

} // namespace manager
