#pragma once
// Room in a bounded table: its least recently used entries go first.

#include <QHash>

#include <algorithm>
#include <vector>

// Removes the least recently used eighth of table (at least one entry), by the time lastUse(value)
// gives, so that a full table has room for many newcomers for one pass; gone(key, value) is called
// for each before it goes.
template <typename TKey, typename TValue, typename TLastUse, typename TGone>
void ForgetLeastRecentlyUsed(QHash<TKey, TValue> &table, TLastUse lastUse, TGone gone)
{
    if (table.isEmpty())
        return;
    std::vector<qint64> uses;
    uses.reserve(size_t(table.size()));
    for (const TValue &value : std::as_const(table))
        uses.push_back(lastUse(value));
    const size_t cut = std::max<size_t>(1, uses.size() / 8);
    std::nth_element(uses.begin(), uses.begin() + qsizetype(cut - 1), uses.end());
    const qint64 newestCut = uses[cut - 1];
    size_t left = cut;
    table.removeIf([&](const auto &entry) {
        if (left == 0 || lastUse(entry.value()) > newestCut)
            return false;
        gone(entry.key(), entry.value());
        --left;
        return true;
    });
}
