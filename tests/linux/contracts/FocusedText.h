#pragma once

#include <QString>

#include <optional>

namespace tandemo::testing {

// The text of the focused text field in the windows of process `pid`, as a
// screen reader reads it over the accessibility bus; nothing while there is
// no such field.
std::optional<QString> focusedTextOf(qint64 pid);

} // namespace tandemo::testing
