// A small Qt program that other tests drive as "another application":
//   lineedit <title>  a window with a focused line edit; prints "edited:" and its
//                     content after each edit (a paste is one), and "text:" and
//                     its content when Return is pressed, then quits
//   busy-lineedit <title> <ms>
//                     as lineedit, but the application is busy for <ms> each
//                     time a paste chord arrives before it handles it
//   keys <title>      a window that prints "keys:" and each key chord it receives,
//                     and "modifier:" and the key for a modifier key going down
//   clipboard         puts several formats on the clipboard and keeps them
//   grab <title>      as keys, holding an active grab of the whole keyboard
//   web <title>       a web page (Qt WebEngine) whose text field has the focus
//   window <title> <application id>
//                     a plain window of that application (its desktop file
//                     name); each line read on stdin becomes its title, and
//                     it quits at the end of stdin
// Each mode prints "ready" once its window has the focus (or, for clipboard,
// once it owns the clipboard).
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void say(const QString& line) {
    QTextStream(stdout) << line << Qt::endl;
}

class KeyWindow final : public QWidget {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            if (!event->isAutoRepeat()) say(QStringLiteral("modifier:") + QKeySequence(event->key()).toString());
            return;
        default: say(QStringLiteral("keys:") + QKeySequence(event->keyCombination()).toString());
        }
    }
};

// Holds the application's thread for a while before a paste chord is
// handled, as a loaded machine does to a busy application.
class BusyBeforePaste final : public QObject {
public:
    explicit BusyBeforePaste(unsigned long milliseconds) : m_milliseconds(milliseconds) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            QThread::msleep(m_milliseconds);
        return QObject::eventFilter(watched, event);
    }

private:
    unsigned long m_milliseconds;
};

void announceWhenFocused(QWidget& window) {
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &window, [&window](QWindow* focus) {
        if (focus && focus == window.windowHandle()) say(QStringLiteral("ready"));
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "web") == 0) {
        // Chromium publishes its pages to the accessibility bus only when asked;
        // its sandbox cannot run as root.
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
        if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    const QString title = arguments.value(2, QStringLiteral("Probe"));

    if (mode == QLatin1String("lineedit") || mode == QLatin1String("busy-lineedit")) {
        QLineEdit edit;
        edit.setWindowTitle(title);
        BusyBeforePaste busy(arguments.value(3).toULong());
        if (mode == QLatin1String("busy-lineedit")) edit.installEventFilter(&busy);
        QObject::connect(&edit, &QLineEdit::textEdited, &app,
                         [](const QString& text) { say(QStringLiteral("edited:") + text); });
        QObject::connect(&edit, &QLineEdit::returnPressed, &app, [&edit] {
            say(QStringLiteral("text:") + edit.text());
            QCoreApplication::quit();
        });
        announceWhenFocused(edit);
        edit.resize(400, 40);
        edit.show();
        edit.activateWindow();
        return app.exec();
    }
    if (mode == QLatin1String("keys") || mode == QLatin1String("grab")) {
        KeyWindow window;
        window.setWindowTitle(title);
        if (mode == QLatin1String("grab")) {
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &window, [&window](QWindow* focus) {
                if (focus && focus == window.windowHandle()) window.grabKeyboard();
            });
        }
        announceWhenFocused(window);
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        return app.exec();
    }
    if (mode == QLatin1String("clipboard")) {
        auto* content = new QMimeData;
        content->setText(QStringLiteral("Probe text ✓"));
        content->setHtml(QStringLiteral("<b>Probe</b> html"));
        content->setData(QStringLiteral("application/x-tandemo-probe"), QByteArray("\x00\x01\x02probe\xff", 9));
        QGuiApplication::clipboard()->setMimeData(content);
        QTimer::singleShot(0, [] { say(QStringLiteral("ready")); });
        return app.exec();
    }
    if (mode == QLatin1String("web")) {
        QWebEngineView view;
        view.setWindowTitle(title);
        QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view] {
            view.page()->runJavaScript(QStringLiteral("document.getElementById('field').focus();"),
                                       [](const QVariant&) { say(QStringLiteral("ready")); });
        });
        view.setHtml(QStringLiteral("<html><body><p>Notes</p><input id='field' type='text'></body></html>"));
        view.resize(400, 200);
        view.show();
        view.activateWindow();
        return app.exec();
    }
    if (mode == QLatin1String("window")) {
        QGuiApplication::setDesktopFileName(arguments.value(3));
        QWidget window;
        window.setWindowTitle(title);
        QByteArray unread;
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
            char chunk[256];
            const ssize_t size = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (size <= 0) return QCoreApplication::quit();
            unread.append(chunk, size);
            for (qsizetype end = unread.indexOf('\n'); end >= 0; end = unread.indexOf('\n')) {
                window.setWindowTitle(QString::fromUtf8(unread.left(end)));
                unread.remove(0, end + 1);
            }
        });
        announceWhenFocused(window);
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        return app.exec();
    }
    std::fprintf(stderr,
                 "usage: tandemo-desktop-probe lineedit|keys|grab|clipboard|web [title]\n"
                 "       tandemo-desktop-probe busy-lineedit <title> <milliseconds>\n"
                 "       tandemo-desktop-probe window <title> <application id>\n");
    return 2;
}
