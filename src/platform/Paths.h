#pragma once

#include <QString>

namespace tandemo {

// Where the application keeps its files. Each folder is reported whether or not
// it exists yet; whoever writes into one creates it.
class Paths {
public:
    virtual ~Paths() = default;

    // Private application data: the failed dictation take and meeting folders.
    virtual QString applicationSupport() const = 0;
    // The folder that holds "Tandemo.log".
    virtual QString logs() const = 0;
    // The user's Downloads folder: refused recordings and web downloads.
    virtual QString downloads() const = 0;
    // Scratch space for dictation takes and the audio check.
    virtual QString temporary() const = 0;
    // The running program's own executable.
    virtual QString executable() const = 0;
};

} // namespace tandemo
