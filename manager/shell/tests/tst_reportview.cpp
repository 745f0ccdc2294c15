// The report lists: a column is never narrower than its caption, and widens for the values shown
// (a sign-in time with its seconds, a terminal clock), without shrinking what the page chose.
#include "ReportRows.h"
#include "ReportView.h"

#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest>

using namespace manager;

class TestReportView : public QObject {
    Q_OBJECT

private slots:
    void columnsFitCaptionsAndValues()
    {
        QTreeWidget *list = NewReportList(
            {{QStringLiteral("签到/签退时间"), 40}, {QStringLiteral("端口")}, {QStringLiteral("备注"), 300}},
            QAbstractItemView::SingleSelection, nullptr, 1);
        list->resize(800, 300);
        list->show();
        for (int i = 0; i < 3; ++i)
            QVERIFY(list->columnWidth(i) >= list->header()->sectionSizeHint(i));
        QCOMPARE(list->columnWidth(2), 300);

        new QTreeWidgetItem(list, {QStringLiteral("2024-03-04 07:45:00"), QStringLiteral("5005"), QStringLiteral("a"),
                                   QStringLiteral("hidden value")});
        const auto fits = [list](int column) {
            return list->columnWidth(column) >= static_cast<const QAbstractItemView *>(list)->sizeHintForColumn(column);
        };
        QTRY_VERIFY(fits(0));
        QVERIFY(fits(1));
        QCOMPARE(list->columnWidth(2), 300);

        // A value that grows later widens its column too.
        list->topLevelItem(0)->setText(1, QStringLiteral("端口号很长很长很长很长的一个值"));
        QTRY_VERIFY(fits(1));
        delete list;
    }

    // A long fill that lets events through holds the fitting back and fits once at its end.
    void heldFillFitsOnceAtTheEnd()
    {
        std::unique_ptr<QTreeWidget> list(NewReportList({{QStringLiteral("姓名"), 40}, {QStringLiteral("迟到")}},
                                                        QAbstractItemView::SingleSelection, nullptr));
        list->resize(800, 300);
        list->show();
        const int captionWidth = list->columnWidth(1);
        int widthChanges = 0;
        connect(list->header(), &QHeaderView::sectionResized, this, [&widthChanges] { ++widthChanges; });
        {
            const TColumnFitHold hold(list.get());
            const TColumnFitHold nested(list.get());
            for (int i = 0; i < 50; ++i) {
                new QTreeWidgetItem(list.get(), {QStringLiteral("名字") + QString(i, QLatin1Char('x')), "0"});
                list->topLevelItem(i)->setText(1, QString(i, QLatin1Char('9')));
                QCoreApplication::processEvents();
            }
            QCOMPARE(widthChanges, 0);
            QCOMPARE(list->columnWidth(1), captionWidth);
        }
        QCOMPARE(widthChanges, 2);
        for (int column : {0, 1})
            QVERIFY(list->columnWidth(column) >=
                    static_cast<const QAbstractItemView *>(list.get())->sizeHintForColumn(column));
        QCoreApplication::processEvents();
        QCOMPARE(widthChanges, 2);
    }

    // A list over rows shows their texts and picture under the captions, hides the columns past
    // them, and fits its widths once after a held fill, to the widest value wherever it stands.
    void rowsViewFitsOnceAfterTheFill()
    {
        TReportRows rows(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
        std::unique_ptr<QTreeView> list(NewReportView(&rows, {{QStringLiteral("姓名"), 40}, {QStringLiteral("签到")}},
                                                      QAbstractItemView::SingleSelection, nullptr, 1));
        list->resize(800, 300);
        list->show();
        QCOMPARE(rows.headerData(1, Qt::Horizontal).toString(), QStringLiteral("签到"));
        QVERIFY(!list->isColumnHidden(1));
        QVERIFY(list->isColumnHidden(2));
        int widthChanges = 0;
        connect(list->header(), &QHeaderView::sectionResized, this, [&widthChanges] { ++widthChanges; });
        {
            const TColumnFitHold hold(list.get());
            QList<QStringList> texts(1500, {QStringLiteral("张三"), QStringLiteral("08:10"), "7"});
            texts[0] = {QStringLiteral("李四")};
            texts.back() = {QStringLiteral("很长很长很长的名字"), QStringLiteral("2024-03-04 08:10:00(迟到)"), "7"};
            rows.SetRows(texts);
            QCoreApplication::processEvents();
            QCOMPARE(widthChanges, 0);
        }
        QCOMPARE(widthChanges, 2);
        for (int column : {0, 1})
            QVERIFY(list->columnWidth(column) >= list->sizeHintForIndex(rows.index(1499, column)).width());
        QCOMPARE(rows.index(1499, 2).data().toString(), QStringLiteral("7"));
        QCOMPARE(rows.index(0, 1).data().toString(), QString());
        QVERIFY(!rows.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(rows.index(0, 1).data(Qt::DecorationRole).isNull());

        rows.SetRows({});
        QCOMPARE(rows.rowCount(), 0);
    }
};

QTEST_MAIN(TestReportView)
#include "tst_reportview.moc"
