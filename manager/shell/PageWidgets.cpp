#include "PageWidgets.h"

#include <QDateEdit>
#include <QHBoxLayout>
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

void LayOutListPage(QWidget *page, QTreeWidget *list, const QList<QWidget *> &panel)
{
    auto *controls = new QVBoxLayout;
    for (QWidget *control : panel)
        controls->addWidget(control);
    controls->addStretch();
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(list, 1);
    layout->addLayout(controls);
}

} // namespace manager
