// Evolution Data Server and libical are C libraries with GObject conventions.
// They come before any Qt header: GDBus has members named like Qt's "signals".
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include "EdsCalendarStore.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <set>

namespace tandemo::eds {

namespace {

// This is the interval of every single-shot timer that gathers bursts: change announcements,
// source changes and per-calendar refetches.
constexpr int changeCoalescingMs = 100;
// The window of events held in memory, around now. It moves along when asked
// for times outside it.
constexpr qint64 cacheBehindSeconds = 2 * 86400;
// A fetch held at time T covers T minus 2 days up to T plus 14 days; events() asks for a refetch
// when its range reaches outside that.
constexpr qint64 cacheAheadSeconds = 14 * 86400;

// Owns one reference to a GObject.
template <class T> class Ref {
public:
    Ref() = default;
    // Adopts a reference the caller already owns without adding one; retain() adds one for a
    // borrowed pointer. Using the wrong one unbalances the count.
    explicit Ref(T* adopted) : m_object(adopted) {}
    Ref(const Ref& other) : m_object(other.m_object ? static_cast<T*>(g_object_ref(other.m_object)) : nullptr) {}
    // The argument is taken by value and swapped, so the old object is released when the argument
    // dies, and self-assignment is harmless.
    Ref& operator=(Ref other) {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Ref() {
        if (m_object) g_object_unref(m_object);
    }
    static Ref retain(T* borrowed) { return Ref(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr); }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// A null C string becomes a null QString rather than crashing fromUtf8.
QString text(const gchar* utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

// Where an asynchronous call reports back: the store if it still exists, and the
// connection generation the call belongs to (a reopen makes older answers void).
struct Reply {
    // This becomes null once the store is destroyed, so answers arriving afterwards touch nothing.
    QPointer<EdsCalendarStore> store;
    quint64 generation;
    // The calendar uid the answer is for; empty for the registry call.
    QString uid;
};

// close() increments this counter; an answer whose Reply carries a different value is dropped.
quint64 currentGeneration = 0;

// Cancellation is what the Registry and Calendar destructors cause; those answers are dropped
// without touching the store.
bool cancelled(GError* error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// A null or null-time value gives an invalid QDateTime, a date-only value gives local midnight,
// and a zoned or UTC time gives a UTC instant.
QDateTime toDateTime(ICalTime* time) {
    if (!time || i_cal_time_is_null_time(time)) return {};
    if (i_cal_time_is_date(time))
        return QDateTime(QDate(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time)),
                         QTime(0, 0), Qt::LocalTime);
    ICalTimezone* zone = i_cal_time_get_timezone(time);
    if (zone || i_cal_time_is_utc(time)) {
        // For example, 09:00 in a zone two hours ahead of UTC becomes 07:00 UTC.
        const time_t seconds = i_cal_time_as_timet_with_zone(time, zone ? zone : i_cal_timezone_get_utc_timezone());
        return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
    }
    // A floating time is the same wall-clock time wherever the user is.
    return QDateTime(QDate(i_cal_time_get_year(time), i_cal_time_get_month(time), i_cal_time_get_day(time)),
                     QTime(i_cal_time_get_hour(time), i_cal_time_get_minute(time), i_cal_time_get_second(time)),
                     Qt::LocalTime);
}

CalendarAttendee::Participation participation(ICalParameterPartstat status) {
    using P = CalendarAttendee::Participation;
    switch (status) {
    case I_CAL_PARTSTAT_ACCEPTED: return P::accepted;
    case I_CAL_PARTSTAT_DECLINED: return P::declined;
    case I_CAL_PARTSTAT_TENTATIVE: return P::tentative;
    case I_CAL_PARTSTAT_DELEGATED: return P::delegated;
    case I_CAL_PARTSTAT_COMPLETED: return P::completed;
    case I_CAL_PARTSTAT_INPROCESS: return P::inProcess;
    // NEEDS-ACTION itself and any unlisted or unknown status land here.
    default: return P::needsAction;
    }
}

CalendarAttendee::Kind kind(ICalParameterCutype type) {
    using K = CalendarAttendee::Kind;
    switch (type) {
    case I_CAL_CUTYPE_ROOM: return K::room;
    case I_CAL_CUTYPE_RESOURCE: return K::resource;
    case I_CAL_CUTYPE_GROUP: return K::group;
    case I_CAL_CUTYPE_UNKNOWN: return K::unknown;
    // INDIVIDUAL and anything unlisted count as a person.
    default: return K::person;
    }
}

QString withoutMailto(QString address) {
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) address.remove(0, 7);
    return address.trimmed().toLower();
}

std::vector<CalendarAttendee> attendees(ICalComponent* component, const std::set<QString>& ownAddresses) {
    std::vector<CalendarAttendee> result;
    // Each property is adopted by a Ref; assigning the next one releases the previous, and the
    // loop ends when libical returns null.
    for (Ref<ICalProperty> property(i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY)); property;
         property = Ref<ICalProperty>(i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY))) {
        CalendarAttendee attendee;
        // Compared after the same normalisation as ownAddresses, so case and a mailto: prefix do
        // not matter.
        attendee.isCurrentUser = ownAddresses.count(withoutMailto(text(i_cal_property_get_attendee(property.get())))) > 0;
        // A missing parameter leaves the attendee's default for that field.
        if (Ref<ICalParameter> cn(i_cal_property_get_first_parameter(property.get(), I_CAL_CN_PARAMETER)); cn)
            attendee.name = text(i_cal_parameter_get_cn(cn.get()));
        if (Ref<ICalParameter> status(i_cal_property_get_first_parameter(property.get(), I_CAL_PARTSTAT_PARAMETER)); status)
            attendee.participation = participation(i_cal_parameter_get_partstat(status.get()));
        if (Ref<ICalParameter> type(i_cal_property_get_first_parameter(property.get(), I_CAL_CUTYPE_PARAMETER)); type)
            attendee.kind = kind(i_cal_parameter_get_cutype(type.get()));
        result.push_back(std::move(attendee));
    }
    return result;
}

bool isTransparent(ICalComponent* component) {
    Ref<ICalProperty> property(i_cal_component_get_first_property(component, I_CAL_TRANSP_PROPERTY));
    // An event without TRANSP counts as busy.
    if (!property) return false;
    const ICalPropertyTransp transp = i_cal_property_get_transp(property.get());
    return transp == I_CAL_TRANSP_TRANSPARENT || transp == I_CAL_TRANSP_TRANSPARENTNOCONFLICT;
}

std::optional<QUrl> url(ICalComponent* component) {
    Ref<ICalProperty> property(i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY));
    if (!property) return std::nullopt;
    const QUrl value(text(i_cal_property_get_url(property.get())));
    // Text that is invalid or empty as a URL gives nullopt.
    return value.isValid() && !value.isEmpty() ? std::optional<QUrl>(value) : std::nullopt;
}

// Gives -1 without a RECURRENCE-ID; otherwise it gives the replaced occurrence's start in epoch
// seconds, the same key addOccurrence builds from occurrence starts.
qint64 recurrenceKey(ICalComponent* component) {
    Ref<ICalTime> rid(i_cal_component_get_recurrenceid(component));
    const QDateTime when = toDateTime(rid.get());
    return when.isValid() ? when.toSecsSinceEpoch() : -1;
}

// The zone of a TZID: the zones libical knows by name, then the calendar's own.
ICalTimezone* zoneNamed(const gchar* tzid, gpointer client, GCancellable* cancellable, GError** error) {
    // Built-in zones come first, then zones the client has cached, and only then a lookup through
    // the client.
    if (ICalTimezone* builtin = i_cal_timezone_get_builtin_timezone(tzid)) return builtin;
    if (ICalTimezone* cached = e_timezone_cache_get_timezone(E_TIMEZONE_CACHE(client), tzid)) return cached;
    return e_cal_client_tzlookup_cb(tzid, client, cancellable, error);
}

// Gives `time`, read from property `kind`, the zone its TZID names when libical
// could not resolve it on its own (a zone defined only in the calendar).
void resolveZone(ICalComponent* component, ICalPropertyKind kind, ICalTime* time, ECalClient* client) {
    // Only a timed, non-UTC value that has no zone needs resolving; dates, UTC values and already
    // zoned times are left as they are.
    if (!time || i_cal_time_is_date(time) || i_cal_time_is_utc(time) || i_cal_time_get_timezone(time)) return;
    Ref<ICalProperty> property(i_cal_component_get_first_property(component, kind));
    if (!property) return;
    Ref<ICalParameter> tzid(i_cal_property_get_first_parameter(property.get(), I_CAL_TZID_PARAMETER));
    if (!tzid) return;
    // Lookup errors are discarded; when no zone is found the time stays floating.
    if (ICalTimezone* zone = zoneNamed(i_cal_parameter_get_tzid(tzid.get()), client, nullptr, nullptr))
        i_cal_time_set_timezone(time, zone);
}

// Carries state through the C recurrence callback: shared holds the fields every occurrence has in
// common, detached holds the (uid, replaced start) pairs of this calendar, and out collects the
// results for the range from to to.
struct Expansion {
    const CalendarEvent* shared;
    bool isDetachedCopy;
    const std::set<std::pair<QString, qint64>>* detached;
    std::vector<CalendarEvent>* out;
    QDateTime from, to;
};

void addOccurrence(Expansion& e, ICalTime* start, ICalTime* end) {
    CalendarEvent event = *e.shared;
    event.start = toDateTime(start);
    // A missing or null end makes a zero-length event at its start.
    event.end = end && !i_cal_time_is_null_time(end) ? toDateTime(end) : event.start;
    event.isAllDay = i_cal_time_is_date(start);
    // A series occurrence that a detached copy replaces is skipped, because the copy adds itself;
    // copies are never skipped.
    if (!e.isDetachedCopy && e.detached->count({event.externalIdentifier, event.start.toSecsSinceEpoch()})) return;
    // The range is half-open: for 10:00–11:00, an event 11:00–12:00 is left out and one
    // 09:00–10:30 kept.
    const bool overlaps = event.start < e.to && e.from < event.end;
    // A zero-length event fails the overlap test (from < end is false at from), so an instant at
    // 10:00 is added here, and one at 11:00 is not.
    const bool instantInside = event.start == event.end && e.from <= event.start && event.start < e.to;
    if (overlaps || instantInside) e.out->push_back(std::move(event));
}

gboolean occurrence(ICalComponent*, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
    addOccurrence(*static_cast<Expansion*>(data), start, end);
    // Returning TRUE lets libecal go on generating instances.
    return TRUE;
}

} // namespace

// The destructor cancels a pending registry request and disconnects the source signals; with no
// registry yet, handlers is empty.
struct EdsCalendarStore::Registry {
    Ref<ESourceRegistry> registry;
    Ref<GCancellable> cancellable{g_cancellable_new()};
    std::vector<gulong> handlers;

    ~Registry() {
        g_cancellable_cancel(cancellable.get());
        for (gulong handler : handlers) g_signal_handler_disconnect(registry.get(), handler);
    }
};

// One calendar source: its client and live view, its cached components for the window cachedFrom
// to cachedTo, and its fetch bookkeeping.
struct EdsCalendarStore::Calendar {
    QString uid;
    Ref<ESource> source;
    Ref<ECalClient> client;
    Ref<ECalClientView> view;
    Ref<GCancellable> cancellable{g_cancellable_new()};
    // One cached component: what every occurrence shares is read once.
    struct Entry {
        Ref<ICalComponent> component;
        CalendarEvent shared;
        bool repeats = false;
        // The occurrence a detached copy replaces (seconds since the epoch), or -1.
        qint64 replaces = -1;
    };
    std::vector<Entry> entries;
    std::set<QString> ownAddresses;
    QDateTime cachedFrom;
    QDateTime cachedTo;
    // Only one fetch runs at a time; a request meanwhile sets fetchAgain, and fetched() then
    // starts another.
    bool fetching = false;
    bool fetchAgain = false;
    // A calendar counts toward isLoaded once it has been fetched or has failed to connect.
    bool loadedOnce = false;
    bool failed = false;
    QTimer refetch;

    // Cancelling first voids pending calls. The view's handlers were connected with this Calendar
    // as data, so they are disconnected by that match before the view is stopped.
    ~Calendar() {
        g_cancellable_cancel(cancellable.get());
        if (view) {
            g_signal_handlers_disconnect_matched(view.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
            e_cal_client_view_stop(view.get(), nullptr);
        }
    }
};

EdsCalendarStore::EdsCalendarStore(QObject* parent) : CalendarStore(parent) {
    m_changed.setSingleShot(true);
    m_changed.setInterval(changeCoalescingMs);
    connect(&m_changed, &QTimer::timeout, this, &CalendarStore::changed);
    m_sourcesChanged.setSingleShot(true);
    m_sourcesChanged.setInterval(changeCoalescingMs);
    // Clearing destroys every Calendar, which cancels its pending calls, before reconnecting to
    // the current sources.
    connect(&m_sourcesChanged, &QTimer::timeout, this, [this] {
        m_calendars.clear();
        connectCalendars();
        scheduleChanged();
    });
    open();
}

EdsCalendarStore::~EdsCalendarStore() { close(); }

void EdsCalendarStore::close() {
    // Incrementing first voids every answer still queued, including ones that were not cancelled
    // in time.
    ++currentGeneration;
    m_calendars.clear();
    m_registry.reset();
    m_registryAnswered = false;
    m_registryFailed = false;
    m_announcedLoaded = false;
}

void EdsCalendarStore::reopen() {
    close();
    open();
}

// The Reply is handed to the callback, which owns and frees it.
void EdsCalendarStore::open() {
    m_registry = std::make_unique<Registry>();
    e_source_registry_new(
        m_registry->cancellable.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
            GError* error = nullptr;
            ESourceRegistry* registry = e_source_registry_new_finish(result, &error);
            // A dropped answer still releases the registry it was given.
            if (cancelled(error) || !reply->store || reply->generation != currentGeneration) {
                g_clear_error(&error);
                if (registry) g_object_unref(registry);
                return;
            }
            g_clear_error(&error);
            // registryReady adopts this reference; a null registry means the request failed.
            if (registry) reply->store->registryReady(registry);
            else reply->store->registryFailed();
        },
        new Reply{this, currentGeneration, {}});
}

// A failed registry is an answer: authorizationStatus turns restricted, and with no calendars
// isLoaded holds, so loaded is announced.
void EdsCalendarStore::registryFailed() {
    m_registryAnswered = true;
    m_registryFailed = true;
    scheduleChanged();
    checkLoaded();
}

void EdsCalendarStore::registryReady(void* registry) {
    m_registry->registry = Ref<ESourceRegistry>(static_cast<ESourceRegistry*>(registry));
    m_registryAnswered = true;
    // Calendars added, removed, switched on or off: connect afresh.
    auto sourcesChanged = +[](ESourceRegistry*, ESource*, gpointer self) {
        // Restarting the running timer means a burst of source signals causes one reconnect, 100
        // ms after the last signal.
        static_cast<EdsCalendarStore*>(self)->m_sourcesChanged.start();
    };
    for (const char* signal : {"source-added", "source-removed", "source-enabled", "source-disabled"})
        m_registry->handlers.push_back(
            g_signal_connect(m_registry->registry.get(), signal, G_CALLBACK(sourcesChanged), this));
    connectCalendars();
    scheduleChanged();
}

void EdsCalendarStore::connectCalendars() {
    if (!m_registry || !m_registry->registry) return;
    // The user's own addresses: every mail identity, as mail clients judge "is
    // this attendee me"; each calendar adds its account's identity below.
    std::set<QString> userAddresses;
    // The list holds references, which are released after the addresses are read.
    GList* identities = e_source_registry_list_sources(m_registry->registry.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY);
    for (GList* item = identities; item; item = item->next) {
        auto* identity = static_cast<ESourceMailIdentity*>(
            e_source_get_extension(static_cast<ESource*>(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        if (const gchar* address = e_source_mail_identity_get_address(identity))
            userAddresses.insert(withoutMailto(text(address)));
    }
    g_list_free_full(identities, g_object_unref);

    // Only enabled calendar sources are connected.
    GList* sources = e_source_registry_list_enabled(m_registry->registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = sources; item; item = item->next) {
        auto* source = static_cast<ESource*>(item->data);
        auto calendar = std::make_unique<Calendar>();
        calendar->uid = text(e_source_get_uid(source));
        calendar->refetch.setSingleShot(true);
        calendar->refetch.setInterval(changeCoalescingMs);
        // The timer captures the uid, not the Calendar, and fetch() looks it up again.
        connect(&calendar->refetch, &QTimer::timeout, this, [this, uid = calendar->uid] { fetch(uid); });
        calendar->source = Ref<ESource>::retain(source);
        calendar->ownAddresses = userAddresses;
        // The account's own address, to tell which attendee is the user.
        if (Ref<ESource> parent(e_source_registry_find_extension(m_registry->registry.get(), source,
                                                                E_SOURCE_EXTENSION_COLLECTION));
            parent) {
            auto* collection = static_cast<ESourceCollection*>(e_source_get_extension(parent.get(), E_SOURCE_EXTENSION_COLLECTION));
            if (const gchar* identity = e_source_collection_get_identity(collection))
                calendar->ownAddresses.insert(withoutMailto(text(identity)));
        }
        GCancellable* cancellable = calendar->cancellable.get();
        const QString uid = calendar->uid;
        m_calendars[uid] = std::move(calendar);
        // The Calendar is in m_calendars before connecting, so calendarConnected can find it by
        // uid.
        e_cal_client_connect(
            source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, -1, cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
                GError* error = nullptr;
                EClient* client = e_cal_client_connect_finish(result, &error);
                const bool stale = cancelled(error) || !reply->store || reply->generation != currentGeneration;
                g_clear_error(&error);
                if (stale) {
                    if (client) g_object_unref(client);
                    return;
                }
                // calendarConnected takes ownership of the client, which is null when connecting
                // failed.
                reply->store->calendarConnected(reply->uid, client);
            },
            new Reply{this, currentGeneration, uid});
    }
    g_list_free_full(sources, g_object_unref);
    // With no enabled calendars, the store can count as loaded at once.
    checkLoaded();
}

void EdsCalendarStore::calendarConnected(const QString& uid, void* client) {
    auto it = m_calendars.find(uid);
    // The calendar may have been dropped by a reconnect in the meantime; the client is then
    // released.
    if (it == m_calendars.end()) {
        if (client) g_object_unref(client);
        return;
    }
    Calendar& calendar = *it->second;
    if (!client) {
        // Marking it failed lets isLoaded stop waiting for it.
        calendar.failed = true;
        checkLoaded();
        return;
    }
    calendar.client = Ref<ECalClient>(E_CAL_CLIENT(client));
    gchar* address = nullptr;
    // This is a synchronous call; only a non-empty address is added.
    if (e_client_get_backend_property_sync(E_CLIENT(client), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address,
                                           nullptr, nullptr) &&
        address && *address)
        calendar.ownAddresses.insert(withoutMailto(text(address)));
    g_free(address);

    // A view over every event reports changes as they happen.
    e_cal_client_get_view(
        calendar.client.get(), "#t", calendar.cancellable.get(),
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
            ECalClientView* view = nullptr;
            GError* error = nullptr;
            const bool ok = e_cal_client_get_view_finish(E_CAL_CLIENT(object), result, &view, &error);
            const bool stale = cancelled(error) || !reply->store || reply->generation != currentGeneration;
            g_clear_error(&error);
            auto* store = reply->store.data();
            // The store pointer is dereferenced only when the answer is not stale, so it is
            // non-null there.
            auto found = stale ? decltype(store->m_calendars)::iterator{} : store->m_calendars.find(reply->uid);
            if (stale || !ok || found == store->m_calendars.end()) {
                if (view) g_object_unref(view);
                return;
            }
            Calendar& owner = *found->second;
            owner.view = Ref<ECalClientView>(view);
            // The data pointer is the Calendar itself; ~Calendar disconnects these handlers, so
            // they do not outlive it.
            auto changedInView = +[](ECalClientView*, gpointer, gpointer changedCalendar) {
                static_cast<Calendar*>(changedCalendar)->refetch.start(); // coalesces a burst of changes
            };
            for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
                g_signal_connect(view, signal, G_CALLBACK(changedInView), &owner);
            // The view is started only after its handlers are connected, so no early change is
            // missed.
            e_cal_client_view_start(view, nullptr);
        },
        new Reply{this, currentGeneration, uid});
    // The first fetch runs alongside the view request and does not wait for it.
    fetch(uid);
}

void EdsCalendarStore::fetch(const QString& uid) {
    auto it = m_calendars.find(uid);
    // Without a client nothing is fetched; calendarConnected fetches once the client arrives.
    if (it == m_calendars.end() || !it->second->client) return;
    Calendar& calendar = *it->second;
    if (calendar.fetching) {
        calendar.fetchAgain = true;
        return;
    }
    calendar.fetching = true;
    calendar.fetchAgain = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Each fetch recentres the window on the current time.
    calendar.cachedFrom = now.addSecs(-cacheBehindSeconds);
    calendar.cachedTo = now.addSecs(cacheAheadSeconds);
    gchar* from = isodate_from_time_t(calendar.cachedFrom.toSecsSinceEpoch());
    gchar* to = isodate_from_time_t(calendar.cachedTo.toSecsSinceEpoch());
    gchar* query = g_strdup_printf("(occur-in-time-range? (make-time \"%s\") (make-time \"%s\"))", from, to);
    e_cal_client_get_object_list_as_comps(
        calendar.client.get(), query, calendar.cancellable.get(),
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
            GSList* components = nullptr;
            GError* error = nullptr;
            // A failed fetch passes null, which leaves the calendar with no entries but counted as
            // loaded.
            const bool ok = e_cal_client_get_object_list_as_comps_finish(E_CAL_CLIENT(object), result, &components, &error);
            const bool stale = cancelled(error) || !reply->store || reply->generation != currentGeneration;
            g_clear_error(&error);
            if (stale) {
                e_client_util_free_object_slist(components);
                return;
            }
            reply->store->fetched(reply->uid, ok ? components : nullptr);
        },
        new Reply{this, currentGeneration, uid});
    g_free(query);
    g_free(from);
    g_free(to);
}

void EdsCalendarStore::fetched(const QString& uid, void* list) {
    auto* components = static_cast<GSList*>(list);
    auto it = m_calendars.find(uid);
    if (it == m_calendars.end()) {
        e_client_util_free_object_slist(components);
        return;
    }
    Calendar& calendar = *it->second;
    calendar.fetching = false;
    // The old entries are dropped whole: the cache is replaced, not merged.
    calendar.loadedOnce = true;
    calendar.entries.clear();
    for (GSList* item = components; item; item = item->next) {
        ICalComponent* component = e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(item->data));
        Calendar::Entry entry;
        // The component belongs to the ECalComponent freed below, so an own reference keeps it
        // alive.
        entry.component = Ref<ICalComponent>::retain(component);
        entry.repeats = i_cal_component_count_properties(component, I_CAL_RRULE_PROPERTY) > 0 ||
                        i_cal_component_count_properties(component, I_CAL_RDATE_PROPERTY) > 0;
        entry.replaces = recurrenceKey(component);
        CalendarEvent& e = entry.shared;
        e.externalIdentifier = text(i_cal_component_get_uid(component));
        // For example, calendar "c1" and event "e9" give "c1/e9"; detached copies share it with
        // their series.
        e.eventIdentifier = calendar.uid + QLatin1Char('/') + e.externalIdentifier;
        e.title = text(i_cal_component_get_summary(component));
        e.isFree = isTransparent(component);
        e.url = url(component);
        e.location = text(i_cal_component_get_location(component));
        e.notes = text(i_cal_component_get_description(component));
        e.attendees = attendees(component, calendar.ownAddresses);
        calendar.entries.push_back(std::move(entry));
    }
    e_client_util_free_object_slist(components);
    // fetching is already false here, so the repeated fetch starts at once.
    if (calendar.fetchAgain) fetch(uid);
    scheduleChanged();
    checkLoaded();
}

void EdsCalendarStore::scheduleChanged() {
    // The running timer is not restarted, so changed fires 100 ms after the first request of a
    // burst.
    if (!m_changed.isActive()) m_changed.start();
}

bool EdsCalendarStore::isLoaded() const {
    if (!m_registryAnswered) return false;
    for (const auto& [uid, calendar] : m_calendars)
        if (!calendar->loadedOnce && !calendar->failed) return false;
    return true;
}

void EdsCalendarStore::checkLoaded() {
    // loaded is emitted at most once per open; close() resets the flag.
    if (!m_announcedLoaded && isLoaded()) {
        m_announcedLoaded = true;
        emit loaded();
    }
}

CalendarAccess EdsCalendarStore::authorizationStatus() const {
    if (!m_registryAnswered) return CalendarAccess::notDetermined;
    if (m_registryFailed) return CalendarAccess::restricted;
    // A working registry with no enabled calendars reads as notDetermined, not as access.
    return m_calendars.empty() ? CalendarAccess::notDetermined : CalendarAccess::fullAccess;
}

QCoro::Task<bool> EdsCalendarStore::requestFullAccess() {
    // Calendars come from the desktop's online accounts; there is no grant to ask for.
    if (authorizationStatus() != CalendarAccess::fullAccess) {
        const QString settings = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
        if (!settings.isEmpty()) QProcess::startDetached(settings, {QStringLiteral("online-accounts")});
    }
    // The result is the status right now, not after the user acts in the settings.
    co_return authorizationStatus() == CalendarAccess::fullAccess;
}

std::vector<CalendarEvent> EdsCalendarStore::events(const QDateTime& from, const QDateTime& to) const {
    std::vector<CalendarEvent> result;
    // Anything short of full access answers with no events.
    if (authorizationStatus() != CalendarAccess::fullAccess) return result;
    ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
    Ref<ICalTime> windowStart(i_cal_time_new_from_timet_with_zone(time_t(from.toSecsSinceEpoch()), 0, utc));
    Ref<ICalTime> windowEnd(i_cal_time_new_from_timet_with_zone(time_t(to.toSecsSinceEpoch()), 0, utc));
    bool outsideCache = false;

    for (const auto& [uid, calendar] : m_calendars) {
        // Calendars not yet fetched add nothing and do not trigger a refetch.
        if (!calendar->loadedOnce) continue;
        if (from < calendar->cachedFrom || to > calendar->cachedTo) outsideCache = true;
        // Occurrences moved or changed on their own replace the series' ones.
        std::set<std::pair<QString, qint64>> detached;
        // This set is rebuilt per calendar, so a uid in one calendar cannot suppress occurrences
        // in another.
        for (const auto& entry : calendar->entries)
            if (entry.replaces >= 0) detached.emplace(entry.shared.externalIdentifier, entry.replaces);

        for (const auto& entry : calendar->entries) {
            Expansion expansion{&entry.shared, entry.replaces >= 0, &detached, &result, from, to};
            if (!entry.repeats) {
                // A single occurrence: no recurrence machinery needed.
                Ref<ICalTime> start(i_cal_component_get_dtstart(entry.component.get()));
                Ref<ICalTime> end(i_cal_component_get_dtend(entry.component.get()));
                // This resolves zones that are defined only inside the calendar, which libical
                // alone leaves floating.
                resolveZone(entry.component.get(), I_CAL_DTSTART_PROPERTY, start.get(), calendar->client.get());
                resolveZone(entry.component.get(), I_CAL_DTEND_PROPERTY, end.get(), calendar->client.get());
                addOccurrence(expansion, start.get(), end.get());
                continue;
            }
            // Recurring entries are expanded within the requested range in UTC, with zones
            // resolved through zoneNamed, and each instance is passed to addOccurrence.
            e_cal_recur_generate_instances_sync(entry.component.get(), windowStart.get(), windowEnd.get(), occurrence,
                                                &expansion, zoneNamed, calendar->client.get(), utc, nullptr,
                                                nullptr);
        }
    }
    if (outsideCache) {
        // Answer from what is held now; fetch the moved window and announce it
        // (from the event loop: this call must not change what it reads).
        auto* self = const_cast<EdsCalendarStore*>(this);
        // This is queued so that events() changes nothing while it reads; every calendar is
        // refetched, and the fetched results then schedule a change announcement.
        QMetaObject::invokeMethod(self, [self] {
            for (const auto& entry : self->m_calendars) self->fetch(entry.first);
        }, Qt::QueuedConnection);
    }
    return result;
}

} // namespace tandemo::eds
