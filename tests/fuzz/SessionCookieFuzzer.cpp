// libFuzzer target: the cookies the web view holds, as any page of any site may
// have set them, and the session lookup over them. Whatever the names, values,
// domains and expiry dates, the value sent to the service is that of an
// unexpired cookie named "session" set for the service's host or a whole-label
// parent of it (never a look-alike host), the first such one; and it reaches
// the service only as the value of the one "Cookie" header.
#include "FuzzSupport.h"

#include "core/service/ServiceRequest.h"
#include "core/service/SessionStore.h"

#include <QTimeZone>

#include <fuzzer/FuzzedDataProvider.h>

using namespace tandemo;
using tandemo::fuzz::require;

namespace {

QString text(FuzzedDataProvider& input, std::size_t most) {
    return QString::fromUtf8(input.ConsumeRandomLengthString(most));
}

// Names and domains near the ones that matter, so the interesting cases come up.
QString domainFrom(FuzzedDataProvider& input) {
    static const char* const near[] = {"tandemo.app", ".tandemo.app", "app.tandemo.app", "evil-tandemo.app",
                                       "tandemo.app.evil", "app", ".app", "", ".", "127.0.0.1", ".0.0.1"};
    if (input.ConsumeBool()) return QString::fromLatin1(near[input.ConsumeIntegralInRange<std::size_t>(0, std::size(near) - 1)]);
    return text(input, 40);
}

bool coversHost(const QString& domain, const QString& host) {
    const QString bare = domain.startsWith(QLatin1Char('.')) ? domain.mid(1) : domain;
    if (bare == host) return true;
    // A parent domain made of whole labels: the host ends with "." + bare.
    return host.size() > bare.size() + 1 && host.endsWith(bare) && host.at(host.size() - bare.size() - 1) == u'.' &&
           !bare.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const char* const hosts[] = {"tandemo.app", "app.tandemo.app", "127.0.0.1", "localhost"};
    const QString host = QString::fromLatin1(hosts[input.ConsumeIntegralInRange<std::size_t>(0, std::size(hosts) - 1)]);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());

    std::vector<Cookie> cookies(input.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (Cookie& cookie : cookies) {
        cookie.name = input.ConsumeBool() ? QStringLiteral("session") : text(input, 12);
        cookie.value = text(input, 48);
        cookie.domain = domainFrom(input);
        if (input.ConsumeBool())
            cookie.expires = now.addMSecs(input.ConsumeIntegralInRange<qint64>(-86'400'000, 86'400'000));
    }

    const std::optional<QString> found = findSessionCookie(cookies, host, now);
    const auto first = std::find_if(cookies.begin(), cookies.end(), [&](const Cookie& cookie) {
        return cookie.name == QLatin1String("session") && coversHost(cookie.domain, host) &&
               (!cookie.expires || *cookie.expires >= now);
    });
    require(found.has_value() == (first != cookies.end()), "a session is found exactly when one is set for the host");
    if (!found) return 0;
    require(*found == first->value, "the session sent is the first one set for the host");

    ServiceRequest request;
    request.method = "POST";
    request.path = {QStringLiteral("api"), QStringLiteral("dictations")};
    request.cookie = *found;
    const QNetworkRequest built =
        buildServiceRequest(QUrl(QStringLiteral("http://") + host + QStringLiteral("/")), QStringLiteral("Tandemo/1"),
                            request, Duration(60000));
    require(built.rawHeader("Cookie") == "session=" + found->toUtf8(), "the session goes out as the Cookie header");
    require(built.url().host() == host, "the request goes to the service's host");
    return 0;
}
