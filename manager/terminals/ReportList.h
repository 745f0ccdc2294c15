#pragma once
// The rows of the terminal and log pages' report lists: their pictures, and finding and selecting rows.

#include "ReportView.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QTreeWidget>

namespace manager {

// Where a row keeps what has no text of its own: the picture index of the row (on column 0) or of a
// sub-item's mark (on its column), and the values of sub-items without a column.
enum TListRole { PictureRole = Qt::UserRole, HiddenRole = Qt::UserRole + 1 };

// The row picture: its index and the icon drawn for it.
void SetRowPicture(QTreeWidgetItem *row, int picture, const QIcon &icon);
int RowPicture(const QTreeWidgetItem *row);

// The first top-level row whose caption equals text exactly; nullptr when there is none.
QTreeWidgetItem *FindRowByCaption(QTreeWidget *list, const QString &text);

// The pictures of the lists: one per terminal state (TMachineStatus; none for other values), a
// terminal user's row, the mark of a stored template, and a log row.
QIcon MachineStatePicture(int status);
QIcon TerminalUserPicture();
QIcon PresentMarkPicture();
QIcon LogRowPicture();

} // namespace manager
