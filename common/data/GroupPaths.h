#pragma once
// The rules of a group path: GroupList.GroupName holds the whole path from the top, the names joined
// by "\". Names and paths compare without regard to case, as the operator sees them.

#include "DatabaseSchema.h"

#include <QString>
#include <QStringList>

#include <optional>

// The two tree roots, which are no groups.
inline const QString UngroupedNodeText = QStringLiteral("未分组用户");
inline const QString AllUsersNodeText = QStringLiteral("所有用户");

// GroupName is a VARCHAR of this many GBK bytes.
inline constexpr int GroupNameBytes = VarcharBytes(GroupList::GroupName);

// Appends the pieces of path to pieces (not cleared first): A\B\C gives A, B and C; an empty piece
// between two separators is kept, a trailing one is not (A\B\ gives A and B).
void SplitGroupPath(const QString &path, QStringList &pieces);

bool SameGroupName(const QString &a, const QString &b);

// True when groupPath is path itself or one of its descendants (path followed by "\" begins it);
// A\BC is no descendant of A\B.
bool IsPathOrDescendant(const QString &groupPath, const QString &path);

// The path a stored GroupName takes when the group at oldPath is renamed to newPath; nullopt when
// the row is neither that group nor one of its descendants.
[[nodiscard]] std::optional<QString> RenamedGroupPath(const QString &groupPath, const QString &oldPath,
                                                      const QString &newPath);

// The message that refuses a trimmed, non-empty group name ("\" or a root's text), or an empty text.
QString GroupNameError(const QString &name);
