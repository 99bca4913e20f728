// tandemo-defaults: reads and edits Tandemo's preferences from outside the
// application, for example to point it at another service:
//   tandemo-defaults write baseURL -string https://example.org/
#include "DefaultsTool.h"
#include "platform/linux/xdg/JsonFilePreferences.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tandemo::xdg::JsonFilePreferences preferences;
    QTextStream out(stdout);
    QTextStream err(stderr);
    return tandemo::runDefaultsTool(app.arguments().mid(1), preferences, out, err);
}
