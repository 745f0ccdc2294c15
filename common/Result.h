#pragma once
// The outcome of a step that can fail: its value, or the reason it failed (a text for the user's
// message or the log). New code returns it rather than a bool beside LastError(), an std::optional
// or an error out-parameter.

#include <QString>
#include <optional>
#include <utility>

// A failure with its reason; converts to a TResult of any type.
struct TFailure {
    QString Reason;
};
inline TFailure Failure(QString reason) { return {std::move(reason)}; }

template <typename T = void> class [[nodiscard]] TResult {
public:
    TResult(T value) : Stored(std::move(value)) {}
    TResult(TFailure failure) : Why(std::move(failure.Reason)) {}

    bool Ok() const { return Stored.has_value(); }
    explicit operator bool() const { return Ok(); }
    // The value; only for a result that is Ok().
    const T &operator*() const & { return *Stored; }
    T &operator*() & { return *Stored; }
    T &&operator*() && { return std::move(*Stored); }
    const T *operator->() const { return &*Stored; }
    T *operator->() { return &*Stored; }
    // The value, or fallback for a failure.
    T ValueOr(T fallback) const & { return Stored ? *Stored : std::move(fallback); }
    // Empty for a result that is Ok().
    const QString &Reason() const { return Why; }

private:
    std::optional<T> Stored;
    QString Why;
};

// A step without a value: done, or failed with its reason.
template <> class [[nodiscard]] TResult<void> {
public:
    TResult() = default;
    TResult(TFailure failure) : Failed(true), Why(std::move(failure.Reason)) {}

    bool Ok() const { return !Failed; }
    explicit operator bool() const { return Ok(); }
    const QString &Reason() const { return Why; }

private:
    bool Failed = false;
    QString Why;
};
