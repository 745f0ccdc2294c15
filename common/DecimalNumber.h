#pragma once
#include <QString>
#include <optional>

// A decimal integer written as text (blanks around it allowed); nullopt for anything else.
[[nodiscard]] inline std::optional<int> DecimalNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The number a text holds, or fallback when it holds none.
inline int DecimalNumberOr(const QString &text, int fallback) { return DecimalNumber(text).value_or(fallback); }
