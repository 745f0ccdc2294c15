#pragma once
// How the pages show their modal dialogs: through a hook that tests replace, so that a test answers
// a dialog without a modal loop.

#include <QDialog>
#include <functional>

namespace manager {

// Shows dialog modally; true after OK.
using TRunModal = std::function<bool(QDialog &dialog)>;
inline bool ExecModal(QDialog &dialog) { return dialog.exec() == QDialog::Accepted; }

} // namespace manager
