#include "StoredRecords.h"
#include "CodedValues.h"
#include "DecimalNumber.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <map>

std::vector<TStoredRecord> StoredRecordsOf(const std::vector<Link::TRecord> &records)
{
    std::vector<TStoredRecord> stored;
    stored.reserve(records.size());
    for (const Link::TRecord &record : records)
        if (record.Time.isValid())
            stored.push_back({DecimalNumberOr(record.Enroll, 0), record.Time, record.Number});
    return stored;
}

namespace {

// The key that marks a terminal whose log was read since its copies have keys (records are numbered
// from 1). Before that read, its log may hold records copied without keys by an older server.
constexpr qint64 KeyedMark = 0;

// The records less as many of each UserID and RecordTime as LogList holds for the terminal within
// their time span: a log copied before its records had keys. Counted, not merely looked up: one
// employee's records of one second are as many rows as there are records.
TResult<std::vector<TStoredRecord>> WithoutRowsOfTheSameSecond(TRWDatabaseClass &database, int machineNum,
                                                               const std::vector<TStoredRecord> &records)
{
    if (records.empty())
        return records;
    const auto [first, last] = std::minmax_element(
        records.begin(), records.end(), [](const auto &a, const auto &b) { return a.RecordTime < b.RecordTime; });
    const TResult<QList<QPair<int, qint64>>> stored =
        ReadSignInTimesOfTerminal(database, machineNum, first->RecordTime, last->RecordTime);
    if (!stored)
        return Failure(stored.Reason());
    QHash<QPair<int, qint64>, int> known;
    for (const QPair<int, qint64> &key : *stored)
        ++known[key];
    std::vector<TStoredRecord> rest;
    for (const TStoredRecord &record : records) {
        int &rows = known[{record.UserID, ClockMs(record.RecordTime)}];
        if (rows > 0)
            --rows;
        else
            rest.push_back(record);
    }
    return rest;
}

} // namespace

std::vector<TStoredRecord> WithoutStoredRecords(std::span<const TStoredRecord> records,
                                                const std::vector<TLiveRecordKey> &keys,
                                                const std::set<qint64> &waiting)
{
    std::map<qint64, const TLiveRecordKey *> byNumber;
    for (const TLiveRecordKey &key : keys)
        byNumber[key.RecordNo] = &key;
    std::vector<TStoredRecord> rest;
    rest.reserve(records.size());
    for (const TStoredRecord &record : records) {
        if (record.Number > 0) {
            if (waiting.contains(record.Number))
                continue;
            const auto key = byNumber.find(record.Number);
            if (key != byNumber.end() && key->second->UserID == record.UserID &&
                ClockMs(key->second->RecordTime) == ClockMs(record.RecordTime))
                continue;
        }
        rest.push_back(record);
    }
    return rest;
}

TResult<void> StoreCopiedRecords(TRWDatabaseClass &database, int machineNum, std::span<const TStoredRecord> records,
                                 const std::set<qint64> &waiting, qint64 numbersUpTo, bool lastPiece)
{
    if (const TResult<void> forgotten =
            DeleteLiveRecordKeysAbove(database, machineNum, std::max<qint64>(numbersUpTo, KeyedMark));
        !forgotten)
        return forgotten;
    const TResult<std::vector<TLiveRecordKey>> mark = ReadLiveRecordKeys(database, machineNum, KeyedMark, KeyedMark);
    if (!mark)
        return Failure(mark.Reason());
    const bool keyed = !mark->empty();
    // Only the keys of the piece's numbers: those of a large read's earlier pieces are not needed.
    qint64 lowest = std::numeric_limits<qint64>::max(), highest = 0;
    for (const TStoredRecord &record : records)
        if (record.Number > 0) {
            lowest = std::min(lowest, record.Number);
            highest = std::max(highest, record.Number);
        }
    const TResult<std::vector<TLiveRecordKey>> keys =
        lowest <= highest ? ReadLiveRecordKeys(database, machineNum, lowest, highest)
                          : TResult<std::vector<TLiveRecordKey>>(std::vector<TLiveRecordKey>());
    if (!keys)
        return Failure(keys.Reason());
    std::vector<TStoredRecord> numbered, unnumbered;
    for (const TStoredRecord &record : WithoutStoredRecords(records, *keys, waiting))
        (keyed && record.Number > 0 ? numbered : unnumbered).push_back(record);
    // Every numbered record of the read is stored once this transaction commits, the ones left out
    // below as copied before included: their keys go in with it.
    std::vector<TLiveRecordKey> newKeys;
    for (const std::vector<TStoredRecord> *list : {&numbered, &unnumbered})
        for (const TStoredRecord &record : *list)
            if (record.Number > 0)
                newKeys.push_back({machineNum, record.Number, record.UserID, record.RecordTime});
    // From the first read on, every record the log holds is either stored with its key or new.
    if (!keyed && lastPiece)
        newKeys.push_back({machineNum, KeyedMark, 0, QDateTime(QDate(2000, 1, 1), QTime(0, 0))});
    const TResult<std::vector<TStoredRecord>> unseen = WithoutRowsOfTheSameSecond(database, machineNum, unnumbered);
    if (!unseen)
        return Failure(unseen.Reason());
    std::vector<TSignInRow> rows;
    rows.reserve(numbered.size() + unseen->size());
    for (const std::vector<TStoredRecord> *list : {&std::as_const(numbered), &*unseen})
        for (const TStoredRecord &record : *list)
            rows.push_back({record.UserID, record.RecordTime, machineNum, int(ptDownloaded)});
    if (const TResult<void> inserted = InsertSignIns(database, rows); !inserted)
        return inserted;
    return InsertLiveRecordKeys(database, newKeys);
}
