#include "StoredRecords.h"
#include "CodedValues.h"
#include "DecimalNumber.h"
#include "Machine.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"

#include <QSet>
#include <algorithm>

std::optional<std::vector<TStoredRecord>> ReadStoredRecords(TMachine &machine, bool disable)
{
    TTerminalControl &control = *machine.Control;
    if (disable)
        control.EnableDevice(machine.MachID, false);
    std::optional<std::vector<TStoredRecord>> records;
    if (control.ReadGeneralLogData(machine.MachID)) {
        records.emplace();
        QString enroll;
        int verifyMode = 0, inOutMode = 0, workCode = 0;
        QDateTime time;
        while (control.SSR_GetGeneralLogData(machine.MachID, enroll, verifyMode, inOutMode, time, workCode)) {
            if (!time.isValid())
                continue;
            records->push_back({DecimalNumberOr(enroll, 0), time});
        }
    }
    if (disable)
        control.EnableDevice(machine.MachID, true);
    return records;
}

std::vector<TStoredRecord> WithoutRecords(const std::vector<TStoredRecord> &records, QHash<TRecordKey, int> keys)
{
    std::vector<TStoredRecord> rest;
    rest.reserve(records.size());
    for (const TStoredRecord &record : records) {
        const auto key = keys.find(RecordKey(record.UserID, record.RecordTime));
        if (key != keys.end() && *key > 0)
            --*key;
        else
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
    const std::optional<QList<TRecordKey>> stored =
        ReadSignInTimesOfTerminal(database, machineNum, first->RecordTime, last->RecordTime);
    if (!stored)
        return -1;
    QSet<TRecordKey> known(stored->begin(), stored->end());

    std::vector<TSignInRow> fresh;
    for (const TStoredRecord &record : records) {
        const TRecordKey key = RecordKey(record.UserID, record.RecordTime);
        if (!known.contains(key)) {
            known.insert(key);
            fresh.push_back({record.UserID, record.RecordTime, machineNum, int(ptDownloaded)});
        }
    }
    return InsertSignIns(database, fresh) ? int(fresh.size()) : -1;
}
