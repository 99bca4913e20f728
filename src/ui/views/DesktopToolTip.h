#pragma once

#include <QObject>
#include <QString>

class QQuickItem;

namespace tandemo {

// Help tags for the floating panels, as the desktop's own tooltip. Qt Quick
// draws tooltips inside their window, which these small windows would cut
// off; the desktop's tooltip is a window of its own. QML reaches it as the
// singleton DesktopToolTip of "Tandemo.Desktop" (see HelpTag.qml).
class DesktopToolTip final : public QObject {
    Q_OBJECT
public:
    // Makes the singleton known to QML; once is enough, more does nothing.
    static void registerForQml();

    // Shows `text` just below `item`. Needs the widgets application the
    // program runs; without one (a bare GUI application) nothing shows.
    Q_INVOKABLE void show(QQuickItem* item, const QString& text);
    Q_INVOKABLE void hide();

private:
    DesktopToolTip() = default;
};

} // namespace tandemo
