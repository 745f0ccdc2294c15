#pragma once
// The voice prompts an emulated terminal played, counted from its console lines on the terminal's
// thread and waited for on the benchmark's.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>

class TPromptCount {
public:
    // Counts line when it is a prompt; whether it was one.
    bool Line(const QString &line)
    {
        if (!line.startsWith(QStringLiteral("语音")))
            return false;
        {
            std::lock_guard lock(Mutex);
            ++Count;
        }
        Played.notify_all();
        return true;
    }
    int Prompts()
    {
        std::lock_guard lock(Mutex);
        return Count;
    }
    // Waits until more than seen prompts were played; false when none came within timeoutMs.
    bool WaitBeyond(int seen, int timeoutMs)
    {
        std::unique_lock lock(Mutex);
        return Played.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this, seen] { return Count > seen; });
    }

private:
    std::mutex Mutex;
    std::condition_variable Played;
    int Count = 0;
};
