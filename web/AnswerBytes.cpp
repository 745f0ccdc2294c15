/*
 * Counts, under one mutex, the bytes of answers held for sending, keying each part by its data
 * pointer so a buffer shared by several answers counts once. Take admits an answer or refuses it
 * against Limit; Give undoes Take and may hand freed heap back to the system.
 */
#include "AnswerBytes.h"

#include <algorithm>
#include <malloc.h>

bool TAnswerBytes::Take(const TWebAnswer &answer, bool forced)
{
    std::lock_guard guard(Lock);
    quint64 added = quint64(answer.Body.size());
    for (const QByteArray &part : answer.Parts)
        if (!Shared.contains(part.constData()))
            added += quint64(part.size());
    if (!forced && HeldBytes + added > Limit)
        return false;
    HeldBytes += added;
    High = std::max(High, HeldBytes);
    Peak = std::max(Peak, HeldBytes);
    for (const QByteArray &part : answer.Parts) {
        TShared &shared = Shared[part.constData()];
        shared.Bytes = quint64(part.size());
        ++shared.Answers;
    }
    return true;
}

void TAnswerBytes::Give(const TWebAnswer &answer)
{
    bool trim = false;
    {
        std::lock_guard guard(Lock);
        HeldBytes -= quint64(answer.Body.size());
        for (const QByteArray &part : answer.Parts) {
            const auto shared = Shared.find(part.constData());
            if (--shared->second.Answers == 0) {
                HeldBytes -= shared->second.Bytes;
                Shared.erase(shared);
            }
        }
        // Example: High reached 64 MiB and HeldBytes falls to 16 MiB, so trim runs and High
        // restarts at 16 MiB.
        trim = High >= TrimAfterBytes && HeldBytes <= High / 4;
        if (trim)
            High = HeldBytes;
    }
    if (trim)
        malloc_trim(0);
}

quint64 TAnswerBytes::Held() const
{
    std::lock_guard guard(Lock);
    return HeldBytes;
}

quint64 TAnswerBytes::TakePeak()
{
    std::lock_guard guard(Lock);
    return std::exchange(Peak, HeldBytes);
}
