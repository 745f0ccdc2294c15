/*
 * Helpers for the QTreeWidget report lists. A row's picture is kept twice: as an int in
 * PictureRole on column 0, which code reads back with RowPicture, and as the icon drawn there. The
 * icons come from the application style's standard icons.
 */
#include "ReportList.h"

#include <QApplication>
#include <QStyle>

namespace manager {

void SetRowPicture(QTreeWidgetItem *row, int picture, const QIcon &icon)
{
    row->setData(0, PictureRole, picture);
    row->setIcon(0, icon);
}

// A row that was never given a picture has no PictureRole data, which reads as 0.
int RowPicture(const QTreeWidgetItem *row) { return row->data(0, PictureRole).toInt(); }

QTreeWidgetItem *FindRowByCaption(QTreeWidget *list, const QString &text)
{
    // A linear scan over the top-level rows only; the first exact match wins.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == text)
            return list->topLevelItem(i);
    return nullptr;
}

namespace {
QIcon StandardPicture(QStyle::StandardPixmap pixmap) { return QApplication::style()->standardIcon(pixmap); }
} // namespace

QIcon MachineStatePicture(int status)
{
    static const QStyle::StandardPixmap pictures[] = {QStyle::SP_DialogNoButton, QStyle::SP_MessageBoxWarning,
                                                      QStyle::SP_ComputerIcon, QStyle::SP_MessageBoxCritical};
    // A status outside 0..3, such as -1 or 4, gets a null icon.
    return status >= 0 && status < 4 ? StandardPicture(pictures[status]) : QIcon();
}

QIcon TerminalUserPicture() { return StandardPicture(QStyle::SP_FileIcon); }
QIcon PresentMarkPicture() { return StandardPicture(QStyle::SP_DialogApplyButton); }
QIcon LogRowPicture() { return StandardPicture(QStyle::SP_FileDialogDetailedView); }

} // namespace manager
