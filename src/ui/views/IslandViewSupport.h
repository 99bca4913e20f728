#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace tandemo {

// What the island view needs from outside QML: the recording clock's text,
// measured with the application's clock.
class IslandViewSupport : public QObject {
    Q_OBJECT
public:
    explicit IslandViewSupport(const Clock& clock, QObject* parent = nullptr) : QObject(parent), m_clock(clock) {}

    // The time since `since`, as the recording clock shows it ("4:07").
    Q_INVOKABLE QString clockSince(const QDateTime& since) const;
    // How long until the clock started at `since` reaches its next whole
    // second, so the text turns over on the second, 1 to 1000 ms.
    Q_INVOKABLE int millisecondsToNextSecond(const QDateTime& since) const;

private:
    const Clock& m_clock;
};

} // namespace tandemo
