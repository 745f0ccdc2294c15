// The report lists: a column is never narrower than its caption, and widens for the values shown
// (a sign-in time with its seconds, a terminal clock), without shrinking what the page chose.
#include "ReportView.h"

#include <QHeaderView>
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
};

QTEST_MAIN(TestReportView)
#include "tst_reportview.moc"
