#pragma once

#include <QString>

namespace tandemo::package {

// The desktop's software centre (GNOME Software, KDE Discover…), reached
// through the application that handles "appstream://" links: it shows the
// component with that id, with its updates.
class SoftwareCentre {
public:
    explicit SoftwareCentre(QString componentId) : m_componentId(std::move(componentId)) {}

    // Whether an application for "appstream://" links is installed.
    bool isAvailable() const;
    // Opens the centre on the component; false when nothing could be opened.
    bool show() const;

private:
    QString m_componentId;
};

} // namespace tandemo::package
