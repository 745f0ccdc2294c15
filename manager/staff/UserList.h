#pragma once
// The row layout of the user list, on which every command of the user page and the import, export
// and terminal transfers act: column 0 (the caption) the Staff.Num, then the sub-items name, gender,
// type, position, the three template marks, the seven weekday codes and the remark. The row image
// and the template marks are kept in Qt::UserRole of their cells and drawn by the list's delegate.

#include "StaffData.h"

#include <QStringList>
#include <QStyledItemDelegate>

class QTreeWidget;
class QTreeWidgetItem;

namespace manager {

namespace UserListColumn {
constexpr int Num = 0;
constexpr int Name = 1;
constexpr int Gender = 2;
constexpr int Type = 3;
constexpr int Position = 4;
constexpr int Finger1 = 5; // then Finger2, Face
constexpr int Monday = 8;  // to Sunday at 14
constexpr int Remark = 15;
constexpr int Count = 16;
} // namespace UserListColumn

// The row image: 0 not synchronised, 1 synchronised administrator, 2 synchronised ordinary user.
int UserRowImage(bool syn, bool admin);
int RowImage(const QTreeWidgetItem *row);
void SetRowImage(QTreeWidgetItem *row, int image);
// which: 0 Finger1, 1 Finger2, 2 Photo.
bool HasTemplateMark(const QTreeWidgetItem *row, int which);
void SetTemplateMark(QTreeWidgetItem *row, int which, bool present);

// The position name at a 1-based place; empty outside 1..count.
QString PositionNameAt(const QStringList &positionNames, int business);

// Shows a user in the row: number, row image, texts, template marks and weekday codes.
void ShowUserRow(QTreeWidgetItem *row, const TStaffRecord &staff, const QString &positionName);
// A new row (not yet in a list) for a user.
QTreeWidgetItem *NewUserRow(const TStaffRecord &staff, const QString &positionName);

// Gives the list its columns, titles, widths and the delegate that draws its rows.
void SetUpUserList(QTreeWidget *list);

// Draws the rows: the row image before the number, the template marks, the weekday codes as images.
class TUserListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace manager
