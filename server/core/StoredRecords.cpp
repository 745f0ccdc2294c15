#include "StoredRecords.h"
#include "CodedValues.h"
#include "DecimalNumber.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"

#include <QSet>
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
    QSet<QPair<int, qint64>> known(stored->begin(), stored->end());

    std::vector<TSignInRow> fresh;
    for (const TStoredRecord &record : records) {
        const QPair<int, qint64> key(record.UserID, ClockMs(record.RecordTime));
        if (!known.contains(key)) {
            known.insert(key);
            fresh.push_back({record.UserID, record.RecordTime, machineNum, int(ptDownloaded)});
        }
    }
    return InsertSignIns(database, fresh) ? int(fresh.size()) : -1;
}
