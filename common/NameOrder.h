#pragma once
// Employees ordered by name stand in Chinese pinyin order, as a Chinese-collated database orders
// them; rows with equal names keep their order.

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

template <typename Rows, typename NameOf> void SortByName(Rows &rows, NameOf nameOf)
{
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    // Each name collated once into its key: collating two names at every comparison costs the most of
    // ordering thousands of employees.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(std::size_t(rows.size()));
    for (const auto &row : std::as_const(rows))
        keys.push_back(collator.sortKey(nameOf(row)));
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
    Rows sorted;
    sorted.reserve(rows.size());
    for (const std::size_t at : order)
        sorted.push_back(std::move(rows[at]));
    rows = std::move(sorted);
}
