#include "StoredRecords.h"
#include "CodedValues.h"
#include "DecimalNumber.h"
#include "Machine.h"
#include "RwDatabaseClass.h"
#include "SignInLog.h"

#include <QSet>
#include <algorithm>

namespace {

using TRecordKey = QPair<int, qint64>; // UserID, RecordTime in ms since the epoch

} // namespace

std::vector<TStoredRecord> ReadStoredRecords(TMachine &machine)
{
    std::vector<TStoredRecord> records;
    TTerminalControl &control = *machine.Control;
    control.EnableDevice(machine.MachID, false);
    if (control.ReadGeneralLogData(machine.MachID)) {
        QString enroll;
        int verifyMode = 0, inOutMode = 0, workCode = 0;
        QDateTime time;
        while (control.SSR_GetGeneralLogData(machine.MachID, enroll, verifyMode, inOutMode, time, workCode)) {
            if (!time.isValid())
                continue;
            records.push_back({DecimalNumberOr(enroll, 0), time});
        }
    }
    control.EnableDevice(machine.MachID, true);
    return records;
}

int StoreCopiedRecords(TRWDatabaseClass &database, int machineNum, const std::vector<TStoredRecord> &records)
{
    if (records.empty())
        return 0;
    const auto [first, last] = std::minmax_element(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return a.RecordTime < b.RecordTime;
    });
    if (!database.Transaction())
        return -1;
    // What LogList already holds for this terminal within the records' time span.
    QSet<TRecordKey> known;
    TDbQuery existing(database);
    if (!existing.Exec(QStringLiteral("select UserID,RecordTime from LogList where MachineID=? and RecordTime>=? "
                                      "and RecordTime<=?"),
                       {machineNum, first->RecordTime, last->RecordTime})) {
        database.Rollback();
        return -1;
    }
    while (existing.Next())
        known.insert({existing.Int(0), existing.DateTime(1).toMSecsSinceEpoch()});
    existing.Close();

    std::vector<TSignInRow> fresh;
    for (const TStoredRecord &record : records) {
        const TRecordKey key{record.UserID, record.RecordTime.toMSecsSinceEpoch()};
        if (!known.contains(key)) {
            known.insert(key);
            fresh.push_back({record.UserID, record.RecordTime, machineNum, int(ptDownloaded)});
        }
    }
    if (!InsertSignIns(database, fresh)) {
        database.Rollback();
        return -1;
    }
    const int added = int(fresh.size());
    if (!database.Commit()) {
        database.Rollback();
        return -1;
    }
    return added;
}

int CopyStoredRecords(TRWDatabaseClass &database, TMachine &machine)
{
    return StoreCopiedRecords(database, machine.Num, ReadStoredRecords(machine));
}
