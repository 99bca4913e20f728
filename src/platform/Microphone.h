#pragma once

#include <QCoroTask>

namespace tandemo {

// Access to the microphone.
class Microphone {
public:
    enum class Authorization { notDetermined, restricted, denied, authorized };

    virtual ~Microphone() = default;

    // Whether this application may record from the microphone now.
    virtual Authorization authorization() const = 0;
    // Asks the user (or the system) for access and answers whether it was
    // granted. Resumes on the main thread.
    virtual QCoro::Task<bool> requestAccess() = 0;
};

} // namespace tandemo
