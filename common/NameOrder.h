#pragma once
// Employees ordered by name stand in Chinese pinyin order, as a Chinese-collated database orders
// them; rows with equal names keep their order.

#include <QCollator>
#include <QLocale>

#include <algorithm>

template <typename Rows, typename NameOf> void SortByName(Rows &rows, NameOf nameOf)
{
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const auto &a, const auto &b) { return collator.compare(nameOf(a), nameOf(b)) < 0; });
}
