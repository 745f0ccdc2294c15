#include "StoredRecords.h"
#include "CodedValues.h"
#include "DecimalNumber.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"

#include <QHash>
#include <algorithm>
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

std::vector<TStoredRecord> WithoutLiveRecords(const std::vector<TStoredRecord> &records,
                                              const std::vector<TLiveRecordKey> &keys, const std::set<qint64> &waiting)
{
    std::map<qint64, const TLiveRecordKey *> byNumber;
    for (const TLiveRecordKey &key : keys)
        byNumber[key.RecordNo] = &key;
    std::vector<TStoredRecord> rest;
    rest.reserve(records.size());
    for (const TStoredRecord &record : records) {
        if (waiting.contains(record.Number))
            continue;
        const auto key = byNumber.find(record.Number);
        if (key != byNumber.end() && key->second->UserID == record.UserID &&
            ClockMs(key->second->RecordTime) == ClockMs(record.RecordTime))
            continue;
        rest.push_back(record);
    }
    return rest;
}

int AddCopiedRecords(TRWDatabaseClass &database, int machineNum, const std::vector<TStoredRecord> &records)
{
    if (records.empty())
        return 0;
    const auto [first, last] = std::minmax_element(
        records.begin(), records.end(), [](const auto &a, const auto &b) { return a.RecordTime < b.RecordTime; });
    // What LogList already holds for this terminal within the records' time span.
    const std::optional<QList<QPair<int, qint64>>> stored =
        ReadSignInTimesOfTerminal(database, machineNum, first->RecordTime, last->RecordTime);
    if (!stored)
        return -1;
    // Counted, not merely looked up: one employee's records of one second are as many rows as there
    // are records, and a later read of the same log adds none of them again.
    QHash<QPair<int, qint64>, int> known;
    for (const QPair<int, qint64> &key : *stored)
        ++known[key];

    std::vector<TSignInRow> fresh;
    for (const TStoredRecord &record : records) {
        int &rows = known[{record.UserID, ClockMs(record.RecordTime)}];
        if (rows > 0)
            --rows;
        else
            fresh.push_back({record.UserID, record.RecordTime, machineNum, int(ptDownloaded)});
    }
    return InsertSignIns(database, fresh) ? int(fresh.size()) : -1;
}
