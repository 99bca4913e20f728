#include "DesktopDialogs.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace tandemo {

int WidgetAlerts::runModal(const QString& message, const QString& informativeText, const QStringList& buttons) {
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Tandemo"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(message);
    box.setInformativeText(informativeText);
    // Escape (or closing the box) answers only a button titled "Cancel"; with
    // none, it does nothing, so it never stands for "Quit" or the like.
    std::vector<QAbstractButton*> added;
    for (const QString& title : buttons) {
        const auto role = added.empty()                      ? QMessageBox::AcceptRole
                          : title == QLatin1String("Cancel") ? QMessageBox::RejectRole
                                                             : QMessageBox::ActionRole;
        added.push_back(box.addButton(title, role));
    }
    if (added.empty()) box.addButton(QMessageBox::Ok);
    else box.setDefaultButton(qobject_cast<QPushButton*>(added.front()));
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return int(i);
    return added.empty() ? 0 : -1;
}

void WidgetPresence::activate() {
    if (!m_mainWindow || !m_mainWindow->isVisible()) return;
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

} // namespace tandemo
