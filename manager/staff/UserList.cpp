/*
 * Turns staff records into rows of the user list and draws them. ShowUserRow writes the texts and
 * the hidden marks: the row image code goes in Qt::UserRole of the number cell, and one boolean
 * goes in each template column. TUserListDelegate then paints each cell from those texts and
 * roles, choosing by column. The small pictures are painted once, on first use, into static
 * arrays. SetUpUserList gives a list its columns and installs the delegate, which takes the list
 * as its parent.
 */
#include "UserList.h"
#include "CodedValues.h"
#include "ReportView.h"

#include <QHeaderView>
#include <QPainter>
#include <QTreeWidget>

namespace manager {

namespace {

// Row images are 16 px square; the weekday images are twice as wide.
constexpr int ImageSize = 16;
// These fills replace the style's own background for every cell, selected or not.
const QColor SelectedFill(204, 204, 153);
const QColor NormalFill(253, 253, 253);

// 0 not synchronised, 1 synchronised administrator, 2 synchronised user, 3 a stored template.
const QPixmap &UserImage(int index)
{
    // Built by the lambda on the first call and kept. The index is not checked here: the delegate
    // passes the stored row image clamped to 0..2, or 3 for a template mark.
    static const std::array<QPixmap, 4> images = [] {
        std::array<QPixmap, 4> made;
        const std::array<QColor, 4> colours{QColor(160, 160, 160), QColor(200, 60, 40), QColor(40, 130, 60),
                                            QColor(40, 90, 200)};
        for (int i = 0; i < 4; ++i) {
            QPixmap pixmap(ImageSize, ImageSize);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colours[i]);
            // Image 3 is a plain rounded square; the others are a head above a body in their
            // colour.
            if (i == 3) {
                painter.drawRoundedRect(QRectF(3, 3, 10, 10), 2, 2);
            } else {
                painter.drawEllipse(QRectF(5, 1, 6, 6));            // head
                painter.drawRoundedRect(QRectF(2, 8, 12, 7), 3, 3); // body
            }
            made[i] = pixmap;
        }
        return made;
    }();
    return images[index];
}

// One image per weekday code: three bars, filled for the periods the code covers.
const QPixmap &WorkPeriodImage(int code)
{
    // Indexed by codes 0..7; the delegate draws nothing for a code outside that range.
    static const std::array<QPixmap, 8> images = [] {
        std::array<QPixmap, 8> made;
        for (int code = 0; code < 8; ++code) {
            QPixmap pixmap(ImageSize * 2, ImageSize);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            for (int period = 1; period <= 3; ++period) {
                // Bars sit at x 1, 11 and 21, each 8 px wide, so the third ends at 29, inside the
                // 32 px image.
                const QRect bar(1 + (period - 1) * 10, 4, 8, 8);
                painter.setPen(QColor(120, 120, 120));
                painter.setBrush(WorkPeriodCode::Contains(code, period) ? QColor(60, 140, 220) : QColor(Qt::white));
                painter.drawRect(bar);
            }
            made[code] = pixmap;
        }
        return made;
    }();
    return images[code];
}

// Centres the picture vertically, one pixel lower; for example, a 20 px row and a 16 px picture
// put it at top + 3. The caller chooses x.
void DrawCentred(QPainter *painter, const QRect &rect, int x, const QPixmap &pixmap)
{
    painter->drawPixmap(x, rect.top() + (rect.height() - pixmap.height()) / 2 + 1, pixmap);
}

} // namespace

int UserRowImage(bool syn, bool admin)
{
    // An unsynchronised user always gets image 0, whatever his type.
    if (!syn)
        return 0;
    return admin ? 1 : 2;
}

// An unset role reads as 0.
int RowImage(const QTreeWidgetItem *row) { return row->data(UserListColumn::Num, Qt::UserRole).toInt(); }

void SetRowImage(QTreeWidgetItem *row, int image) { row->setData(UserListColumn::Num, Qt::UserRole, image); }

// which 0..2 maps to columns 5, 6 and 7; an unset mark reads as false.
bool HasTemplateMark(const QTreeWidgetItem *row, int which)
{
    return row->data(UserListColumn::Finger1 + which, Qt::UserRole).toBool();
}

void SetTemplateMark(QTreeWidgetItem *row, int which, bool present)
{
    row->setData(UserListColumn::Finger1 + which, Qt::UserRole, present);
}

QString PositionNameAt(const QStringList &positionNames, int business)
{
    // For example, with names {"A", "B"}, business 2 gives "B", while 0 or 3 give an empty name.
    return business >= 1 && business <= positionNames.size() ? positionNames[business - 1] : QString();
}

void ShowUserRow(QTreeWidgetItem *row, const TStaffRecord &staff, const QString &positionName)
{
    // Every column is written, so the same call fills new rows and refreshes rows already listed.
    row->setText(UserListColumn::Num, QString::number(staff.Num));
    SetRowImage(row, UserRowImage(staff.Syn, staff.Admin));
    row->setText(UserListColumn::Name, staff.UserName);
    row->setText(UserListColumn::Gender, staff.Gender ? QStringLiteral("男") : QStringLiteral("女"));
    row->setText(UserListColumn::Type, staff.Admin ? QStringLiteral("管理员") : QStringLiteral("普通用户"));
    row->setText(UserListColumn::Position, positionName);
    row->setText(UserListColumn::Remark, staff.Remark);
    for (int which = 0; which < 3; ++which)
        SetTemplateMark(row, which, staff.TemplatesHeld[std::size_t(which)]);
    // The weekday codes are kept as decimal text, which the delegate parses back into a code.
    for (int day = 0; day < 7; ++day)
        row->setText(UserListColumn::Monday + day, QString::number(staff.WorkTimes[std::size_t(day)]));
}

QTreeWidgetItem *NewUserRow(const TStaffRecord &staff, const QString &positionName)
{
    // The row belongs to no list yet; the caller adds it, and the list then owns it.
    auto *row = new QTreeWidgetItem;
    ShowUserRow(row, staff, positionName);
    return row;
}

void SetUpUserList(QTreeWidget *list)
{
    SetUpReportList(list,
                    {{QStringLiteral("编号"), 80},
                     {QStringLiteral("姓名"), 65},
                     {QStringLiteral("性别"), 42},
                     {QStringLiteral("类型"), 65},
                     {QStringLiteral("职务"), 60},
                     {QStringLiteral("指纹1"), 45},
                     {QStringLiteral("指纹2"), 45},
                     {QStringLiteral("人脸"), 45},
                     {QStringLiteral("周一"), 42},
                     {QStringLiteral("周二"), 42},
                     {QStringLiteral("周三"), 42},
                     {QStringLiteral("周四"), 42},
                     {QStringLiteral("周五"), 42},
                     {QStringLiteral("周六"), 42},
                     {QStringLiteral("周日"), 42},
                     {QStringLiteral("备注"), 65}},
                    QAbstractItemView::ExtendedSelection);
    // The delegate is parented to the list, so it lives as long as the list does.
    list->setItemDelegate(new TUserListDelegate(list));
}

void TUserListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect &rect = option.rect;
    painter->save();
    // The base class is not called: the fill, pen and font are set here and restored at the end.
    painter->fillRect(rect, option.state & QStyle::State_Selected ? SelectedFill : NormalFill);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    const int column = index.column();
    const auto drawText = [&](int x) {
        const QRect textRect(x, rect.top(), rect.right() - x, rect.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
    };
    if (column == UserListColumn::Num) {
        const int image = index.data(Qt::UserRole).toInt();
        // Stored images outside 0..2 are shown as the nearest end, e.g. 3 as image 2. The number's
        // text starts after the image, at left + 20.
        DrawCentred(painter, rect, rect.left() + 2, UserImage(std::clamp(image, 0, 2)));
        drawText(rect.left() + ImageSize + 4);
    } else if (column >= UserListColumn::Finger1 && column < UserListColumn::Monday) {
        // Template columns show only the picture, never text.
        if (index.data(Qt::UserRole).toBool())
            DrawCentred(painter, rect, rect.left() + 4, UserImage(3));
    } else if (column >= UserListColumn::Monday && column < UserListColumn::Remark) {
        bool isNumber = false;
        // Text that is not a number counts as code 0. A number outside 0..7, such as 9, leaves the
        // cell blank.
        int code = index.data().toString().toInt(&isNumber);
        if (!isNumber)
            code = 0;
        if (code >= 0 && code <= 7)
            DrawCentred(painter, rect, rect.left() + 2, WorkPeriodImage(code));
    } else {
        // The name, gender, type, position and remark columns are plain left-aligned text.
        drawText(rect.left() + 4);
    }
    painter->restore();
}

} // namespace manager
