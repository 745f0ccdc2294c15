/*
 * Pure string rules for group paths stored whole and joined by backslashes: splitting into names,
 * comparing without regard to case, matching a group and its descendants by prefix, rewriting a
 * path on rename, and refusing a bad name.
 */
#include "GroupPaths.h"

void SplitGroupPath(const QString &path, QStringList &pieces)
{
    qsizetype start = 0;
    for (qsizetype separator = path.indexOf(u'\\'); separator >= 0; separator = path.indexOf(u'\\', start)) {
        pieces << path.mid(start, separator - start);
        start = separator + 1;
    }
    if (start < path.size())
        pieces << path.mid(start);
}

bool SameGroupName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool IsPathOrDescendant(const QString &groupPath, const QString &path)
{
    return SameGroupName(groupPath, path) || groupPath.startsWith(path + u'\\', Qt::CaseInsensitive);
}

std::optional<QString> RenamedGroupPath(const QString &groupPath, const QString &oldPath, const QString &newPath)
{
    if (SameGroupName(groupPath, oldPath))
        return newPath;
    if (groupPath.startsWith(oldPath + u'\\', Qt::CaseInsensitive))
        return newPath + groupPath.mid(oldPath.size());
    return std::nullopt;
}

QString GroupNameError(const QString &name)
{
    if (name.contains(u'\\'))
        return QStringLiteral("组名中不能包含字符“\\”。");
    if (name == UngroupedNodeText || name == AllUsersNodeText)
        return QStringLiteral("禁止使用该组名。");
    return {};
}
