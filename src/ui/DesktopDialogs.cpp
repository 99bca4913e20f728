#include "DesktopDialogs.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace tandemo {

namespace {

// Escape and the window's close button answer a button titled "Cancel" (or
// the only button) when there is one. Without one, they close the box with no
// button chosen, which the caller takes as the safe answer: never "Quit" or
// the like, and never a box that cannot be closed.
class DismissibleMessageBox final : public QMessageBox {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel) && !escapeButton()) return done(-1);
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (escapeButton()) return QMessageBox::closeEvent(event);
        event->accept();
        done(-1);
    }
};

} // namespace

int WidgetAlerts::runModal(const QString& message, const QString& informativeText, const QStringList& buttons) {
    DismissibleMessageBox box;
    box.setWindowTitle(QStringLiteral("Tandemo"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(message);
    box.setInformativeText(informativeText);
    std::vector<QAbstractButton*> added;
    for (const QString& title : buttons) {
        const bool cancels = !added.empty() && title == QLatin1String("Cancel");
        const auto role = added.empty() ? QMessageBox::AcceptRole
                          : cancels     ? QMessageBox::RejectRole
                                        : QMessageBox::ActionRole;
        added.push_back(box.addButton(title, role));
        if (cancels) box.setEscapeButton(added.back());
    }
    if (added.empty()) box.setEscapeButton(box.addButton(QMessageBox::Ok));
    else box.setDefaultButton(qobject_cast<QPushButton*>(added.front()));
    // A lone button is the only answer there is.
    if (added.size() == 1) box.setEscapeButton(added.front());
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return int(i);
    return added.empty() ? 0 : -1;
}

} // namespace tandemo
