#pragma once

#include "platform/Accessibility.h"

#include <QHash>

#include <map>
#include <set>
#include <vector>

namespace tandemo::fakes {

// A scripted focused element; absent answers stand for failed calls.
struct FakeElement {
    std::optional<QString> role;
    std::optional<bool> selectionSettable;
    std::optional<bool> editable;
};

// Scripted trust, focus per application (by pid) and system-wide, application
// trees and window titles.
class FakeAccessibility final : public Accessibility {
public:
    bool trusted = false;
    bool probeSucceeds = false;
    std::optional<int> resetExitStatus = 0;
    // Focus per pid; the key nothing stands for the system-wide element.
    std::map<std::optional<qint64>, FakeElement> focus;
    // Where `focus` has no element: pids (nothing: the desktop) whose focus
    // nothing tells; anywhere else no element has the focus.
    std::set<std::optional<qint64>> focusUnknown;
    QHash<QString, QStringList> titles;
    // How each process publishes its tree; others: unknown, not published.
    std::map<qint64, ApplicationTree> trees;
    int switchOns = 0;

    struct AttributeWrite {
        qint64 pid;
        QString attribute;
        bool value;
        bool operator==(const AttributeWrite&) const = default;
    };
    std::vector<AttributeWrite> attributeWrites;
    mutable std::vector<std::optional<qint64>> focusQueries;
    int trustRequests = 0;
    QStringList resets;

    bool isProcessTrusted() const override { return trusted; }
    bool probeTrust() const override { return probeSucceeds; }
    void requestTrust() override { ++trustRequests; }
    std::optional<int> resetTrustRecord(const QString& applicationId) override {
        resets << applicationId;
        return resetExitStatus;
    }
    void observeTrustAnnouncements(std::function<void()> observer) override {
        m_observers.push_back(std::move(observer));
    }
    // The platform announces that trust may have changed.
    void announceTrustChange() {
        for (auto& observer : m_observers) observer();
    }
    std::size_t observerCount() const { return m_observers.size(); }

    Focus focusedElement(std::optional<qint64> pid) const override {
        focusQueries.push_back(pid);
        auto it = focus.find(pid);
        if (it != focus.end()) return Focus::on(std::make_unique<Element>(it->second));
        return focusUnknown.contains(pid) ? Focus::unknown() : Focus::none();
    }
    bool setApplicationAttribute(qint64 pid, const QString& attribute, bool value) override {
        attributeWrites.push_back({pid, attribute, value});
        return true;
    }
    bool switchOnApplicationTrees() override {
        ++switchOns;
        return true;
    }
    std::vector<ApplicationTree> applicationTrees(const std::vector<qint64>& pids) const override {
        std::vector<ApplicationTree> answers;
        for (qint64 pid : pids) {
            auto it = trees.find(pid);
            answers.push_back(it == trees.end() ? ApplicationTree{} : it->second);
        }
        return answers;
    }
    QStringList windowTitles(const QString& applicationId) const override { return titles.value(applicationId); }

private:
    struct Element final : AccessibleElement {
        explicit Element(FakeElement fake) : m_fake(std::move(fake)) {}
        std::optional<QString> role() const override { return m_fake.role; }
        std::optional<bool> isSelectionSettable() const override { return m_fake.selectionSettable; }
        std::optional<bool> isEditable() const override { return m_fake.editable; }
        FakeElement m_fake;
    };

    std::vector<std::function<void()>> m_observers;
};

} // namespace tandemo::fakes
