#pragma once

#include <QObject>

#include <memory>

namespace tandemo {

// The composition root: builds the Linux platform, the views and the
// controllers in launch order, wires them and hands them to the delegate.
class TandemoApplication : public QObject {
    Q_OBJECT
public:
    TandemoApplication();
    ~TandemoApplication() override;

    void launch();
    // Another launch asked this instance to come forward.
    void reopen();
    // The quit path of every quit command: the delegate may keep a recording going.
    void requestQuit();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace tandemo
