#pragma once
// The bytes of the portal's answers that wait for their readers, each part that several answers share
// counted once, from the moment the HTTP library takes an answer until it lets it go (sent whole, or
// its connection gone): at most a limit. When they fall well below a high mark, the memory they took
// goes back to the system. Safe from any thread.

#include "WebRequest.h"

#include <mutex>
#include <unordered_map>

class TAnswerBytes {
public:
    // Answers that once held this much and then gave most of it back leave the allocator's free memory
    // to the system.
    static constexpr quint64 TrimAfterBytes = 32 * 1024 * 1024;

    explicit TAnswerBytes(quint64 limit) : Limit(limit) {}

    // Takes the answer's bytes: its body, and each of its parts unless another answer holds the same
    // bytes already. False, taking nothing, when they do not fit beneath the limit, unless forced.
    bool Take(const TWebAnswer &answer, bool forced);
    // Gives back what Take took for the answer.
    void Give(const TWebAnswer &answer);
    quint64 Held() const;
    // The most held at once since the last call.
    quint64 TakePeak();

private:
    struct TShared {
        quint64 Bytes = 0;
        int Answers = 0;
    };
    const quint64 Limit;
    mutable std::mutex Lock;
    quint64 HeldBytes = 0;
    quint64 High = 0;                                 // since the last trim
    quint64 Peak = 0;                                 // since the last TakePeak
    std::unordered_map<const char *, TShared> Shared; // by the parts' bytes
};
