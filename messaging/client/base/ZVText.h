#pragma once
// A text that may be absent. Message bodies tell "absent" (no key written) from an
// empty text (written as ""), so the client keeps the difference explicit.

#include <QString>

#include <optional>

using ZVText = std::optional<QString>;
