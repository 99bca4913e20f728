/*
 * Checks how the session cookie is found. findSessionCookie is run in a table over cookie name,
 * domain labels, expiry and store order against a fixed instant. SessionStore is driven through a
 * fake cookie store, fake preferences and a virtual clock. The store's lookup is a coroutine that
 * finishes only when the fixture runs the clock's due work. Observers of cookie changes likewise
 * run only from that due work.
 */
#include "core/foundation/Async.h"
#include "core/foundation/Config.h"
#include "core/service/SessionStore.h"
#include "fakes/FakeCookieStore.h"
#include "fakes/FakePreferences.h"
#include "fakes/VirtualClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tandemo;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// The fixture's VirtualClock starts at the same instant, so expiries in the table and in the
// fixture are judged against one time.
const QDateTime now = fakes::VirtualClock::defaultStart();

Cookie cookie(QString name, QString value, QString domain, std::optional<QDateTime> expires = std::nullopt) {
    return Cookie{std::move(name), std::move(value), std::move(domain), std::move(expires)};
}

TEST(FindSessionCookie, MatchesNameDomainLabelsAndExpiry) {
    struct Row {
        const char* what;
        std::vector<Cookie> cookies;
        std::optional<QString> expected;
    };
    // A cookie matches the host itself or a parent domain on whole labels, with at most one
    // leading dot removed. A subdomain of the host does not match, and the name must be exactly
    // "session". An expiry equal to now still counts, while 1 ms earlier does not. A cookie with
    // no expiry always counts, and the first match in store order wins.
    const Row rows[] = {
        {"the service host itself", {cookie("session", "a", "app.tandemo.test")}, "a"},
        {"parent domain with a leading dot", {cookie("session", "b", ".tandemo.test")}, "b"},
        {"parent domain without a dot", {cookie("session", "c", "tandemo.test")}, "c"},
        {"only one leading dot is dropped", {cookie("session", "d", "..tandemo.test")}, std::nullopt},
        {"part of a label does not count", {cookie("session", "e", "pp.tandemo.test")}, std::nullopt},
        {"an unrelated domain", {cookie("session", "f", "other.test")}, std::nullopt},
        {"a subdomain of the host", {cookie("session", "g", "eu.app.tandemo.test")}, std::nullopt},
        {"the name in another letter case", {cookie("Session", "h", "app.tandemo.test")}, std::nullopt},
        {"another name", {cookie("sessionid", "i", "app.tandemo.test")}, std::nullopt},
        {"expired a millisecond ago", {cookie("session", "j", "app.tandemo.test", now.addMSecs(-1))}, std::nullopt},
        {"expiring right now", {cookie("session", "k", "app.tandemo.test", now)}, "k"},
        {"a browser-session cookie", {cookie("session", "l", "app.tandemo.test")}, "l"},
        {"the first match in store order wins",
         {cookie("other", "x", "app.tandemo.test"), cookie("session", "first", ".tandemo.test"),
          cookie("session", "second", "app.tandemo.test")},
         "first"},
        {"an expired one is skipped for a later one",
         {cookie("session", "old", "app.tandemo.test", now.addDays(-1)),
          cookie("session", "new", "app.tandemo.test", now.addDays(30))},
         "new"},
        {"no cookies at all", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(findSessionCookie(row.cookies, QStringLiteral("app.tandemo.test"), now), row.expected);
    }
}

struct SessionStoreFixture : ::testing::Test {
    fakes::FakeCookieStore cookies;
    fakes::FakePreferences preferences;
    fakes::VirtualClock clock;
    // The one virtual clock fills both clock parameters, so advance() and runDue() on it control
    // the store's time and its queued work alike.
    SessionStore store{cookies, preferences, clock, clock};

    // The outer optional stays empty if the coroutine never finished; the inner one is the
    // lookup's own answer. After the failed expectation, value_or turns an unfinished lookup into
    // "no cookie".
    std::optional<QString> lookUp() {
        std::optional<std::optional<QString>> answer;
        startTask(lookUpInto(&store, &answer));
        clock.runDue();
        EXPECT_TRUE(answer.has_value()) << "the lookup finished";
        return answer.value_or(std::nullopt);
    }
    // The coroutine writes through pointers into lookUp's locals; it has finished before lookUp
    // returns, because runDue completes it.
    static QCoro::Task<> lookUpInto(SessionStore* store, std::optional<std::optional<QString>>* answer) {
        *answer = co_await store->sessionCookie();
    }
};

TEST_F(SessionStoreFixture, LooksUpForTheConfiguredHostAndNoticesSignOut) {
    // The host app.tandemo.test comes from the preference, and port and path play no part in
    // matching. The cookie for the built-in host is first in store order but is passed over, which
    // shows that the preference, not the built-in URL, picks the host.
    preferences.setValue(PreferenceKey::baseURL, QStringLiteral("https://app.tandemo.test:8443/base"));
    cookies.set({cookie("session", "for-builtin", Config::builtInBaseURL().host()),
                 cookie("session", "for-preference", ".tandemo.test")});
    EXPECT_EQ(lookUp(), "for-preference");

    // The store keeps no copy, so each lookup sees the cookie store as it is now.
    cookies.removeAll();
    EXPECT_EQ(lookUp(), std::nullopt) << "nothing is cached";
}

TEST_F(SessionStoreFixture, ExpiryIsJudgedByTheClock) {
    // No base URL preference is set here, so the built-in host is the one looked up.
    cookies.set({cookie("session", "v", Config::builtInBaseURL().host(), clock.now().addSecs(60))});
    EXPECT_EQ(lookUp(), "v");
    // 60001 ms puts the clock 1 ms past the cookie's expiry.
    clock.advance(60'001ms);
    EXPECT_EQ(lookUp(), std::nullopt);
}

TEST_F(SessionStoreFixture, ObserversRunInOrderAfterTheSignalOncePerChange) {
    std::vector<std::string> calls;
    bool registeredLate = false;
    store.addObserver([&] { calls.push_back("delegate"); });
    store.addObserver([&] { calls.push_back("dictation"); });
    // std::exchange makes the late observer register only on the first call, so exactly one "late"
    // observer exists.
    store.addObserver([&] {
        calls.push_back("meetings");
        // Registered during a notification: first runs at the next change.
        if (!std::exchange(registeredLate, true)) store.addObserver([&] { calls.push_back("late"); });
    });

    cookies.add(cookie("session", "v", "x"));
    EXPECT_TRUE(calls.empty()) << "never from inside the store's own signal";
    clock.runDue();
    EXPECT_THAT(calls, ElementsAre("delegate", "dictation", "meetings"));

    calls.clear();
    cookies.removeAll();
    // removeAll and add are two changes. Each gets its own round in registration order, and the
    // observer added during the first notification is in both rounds.
    cookies.add(cookie("session", "w", "x"));
    clock.runDue();
    EXPECT_THAT(calls, ElementsAre("delegate", "dictation", "meetings", "late", "delegate", "dictation", "meetings",
                                   "late"));
}

TEST_F(SessionStoreFixture, ANotificationPendingWhenTheStoreGoesAwayDoesNothing) {
    fakes::FakeCookieStore otherCookies;
    int calls = 0;
    {
        // A separate cookie store is used, so the fixture's store never reacts to this change.
        SessionStore shortLived(otherCookies, preferences, clock, clock);
        shortLived.addObserver([&] { ++calls; });
        otherCookies.removeAll();
    }
    clock.runDue();
    // The notification queued by removeAll was still pending when the store was destroyed, and
    // running it afterwards calls no observer.
    EXPECT_EQ(calls, 0);
}

} // namespace
