#pragma once
// The export step every workbook of the client shares: the file choice, the question before an
// existing file is replaced, the writing, the reason of a failure, and the offer to open the file.

#include <QString>

class TWorkbookWriter;

namespace manager {

class TManagerContext;

// Offers offeredName and writes book to the chosen file, ".xlsx" appended when missing. The file
// dialog asks about the name as typed; when ".xlsx" was appended and a file of the final name exists,
// the operator is asked before it is replaced. A failure shows "操作Excel出错！" with its reason. The
// name written; empty when cancelled, declined or failed.
QString SaveWorkbookAs(TManagerContext &context, const QString &offeredName, TWorkbookWriter &book);

// Offers offeredBaseName + ".xlsx", writes book as SaveWorkbookAs does and offers to open the written
// file. Cancel does nothing.
void ExportWorkbook(TManagerContext &context, const QString &offeredBaseName, TWorkbookWriter &book);

} // namespace manager
