#pragma once

#include <QString>
#include <QStringList>

namespace tandemo {

// The running application as a whole.
class Application {
public:
    virtual ~Application() = default;

    // Starts `program` with `arguments`, each passed as one argument and never
    // interpreted by a shell, as a process of its own that outlives this one.
    // Answers whether it started.
    virtual bool launchDetached(const QString& program, const QStringList& arguments) = 0;
    // Asks the application to quit through its normal path (which may ask the
    // user first and so cancel it). Returns; the quit happens from the event loop.
    virtual void terminate() = 0;
    // Ends the application without asking, once the current event is handled:
    // its windows go, what the platform holds in memory is written, and the
    // process ends.
    virtual void exit() = 0;
};

} // namespace tandemo
