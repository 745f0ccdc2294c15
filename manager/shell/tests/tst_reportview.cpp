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
};

QTEST_MAIN(TestReportView)
#include "tst_reportview.moc"
