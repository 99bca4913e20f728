#pragma once

#include "platform/Paths.h"

namespace tandemo::xdg {

// The XDG base directories:
//   application support  $XDG_DATA_HOME/Tandemo     (~/.local/share/Tandemo)
//   logs                 $XDG_STATE_HOME/tandemo    (~/.local/state/tandemo)
//   downloads            the user's Downloads folder from user-dirs.dirs
//   temporary            $TMPDIR, else /tmp
class XdgPaths final : public Paths {
public:
    QString applicationSupport() const override;
    QString logs() const override;
    QString downloads() const override;
    QString temporary() const override;
    QString executable() const override;

    // $VARIABLE when it holds an absolute path, else ~/fallback.
    static QString baseDirectory(const char* variable, const QString& fallbackUnderHome);
};

} // namespace tandemo::xdg
