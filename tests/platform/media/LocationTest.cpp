/*
 * Drives the location manager and the geocoder against the shared location device, which each case
 * configures from a JSON object built by device(). Delegate callbacks and geocoder answers are
 * never delivered inside the call that causes them; they arrive only when the main queue is
 * drained. A Recorder delegate collects statuses, locations and errors for the checks. A fake
 * clock steps a configured track second by second. TearDown calls reload on the shared device
 * after every test.
 */
#include "platform/media/Location.h"

#include "platform/foundation/MainQueue.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Appends each callback's arguments in the order they arrive. It is kept in a shared_ptr so it can
// outlive the manager in the teardown case.
struct Recorder : pf::LocationManagerDelegate {
    void locationManagerDidChangeAuthorization(pf::LocationManager*, pf::AuthorizationStatus s) override
    {
        statuses.push_back(s);
    }
    void locationManagerDidUpdateLocations(pf::LocationManager*, const std::vector<pf::Location>& l) override
    {
        locations.insert(locations.end(), l.begin(), l.end());
    }
    void locationManagerDidFail(pf::LocationManager*, const QString& e) override { errors << e; }
    std::vector<pf::AuthorizationStatus> statuses;
    std::vector<pf::Location> locations;
    QStringList errors;
};

// fix=false leaves out the latitude and longitude, which gives the "no position" cases. The place
// names are always set unless a caller removes them.
QJsonObject device(const char* authorization, const char* answer, bool fix = true, bool fail = false)
{
    QJsonObject o{{"authorization", authorization},
                  {"answer", answer},
                  {"fail", fail},
                  {"locality", "合肥市"},
                  {"administrativeArea", "安徽省"}};
    if (fix) {
        o["latitude"] = 31.82;
        o["longitude"] = 117.23;
    }
    return o;
}

class LocationTest : public ::testing::Test {
protected:
    void TearDown() override { pf::LocationDevice::shared().reload(); }
};

TEST_F(LocationTest, PermissionStatesAndUpdates)
{
    using S = pf::AuthorizationStatus;
    struct Case {
        const char* name;
        QJsonObject device;
        bool always;
        std::vector<S> statuses;  // reported: on the delegate, then after the request
        int locations;
        int errors;
    };
    // The prompt answer matters only while the status is notDetermined. An "always" answer to a
    // when-in-use request yields AuthorizedWhenInUse. A status that is already decided is reported
    // once, with no second status after the request.
    const Case cases[] = {
        {"asked, allowed when in use",
         device("notDetermined", "whenInUse"),
         false,
         {S::NotDetermined, S::AuthorizedWhenInUse},
         1,
         0},
        {"asked for always, allowed",
         device("notDetermined", "always"),
         true,
         {S::NotDetermined, S::AuthorizedAlways},
         1,
         0},
        {"asked when in use, an always answer gives when in use",
         device("notDetermined", "always"),
         false,
         {S::NotDetermined, S::AuthorizedWhenInUse},
         1,
         0},
        {"asked, refused", device("notDetermined", "denied"), false, {S::NotDetermined, S::Denied}, 0, 1},
        {"already allowed: no question", device("always", "denied"), false, {S::AuthorizedAlways}, 1, 0},
        {"restricted", device("restricted", "always"), false, {S::Restricted}, 0, 1},
        {"allowed but no position", device("whenInUse", "", false), false, {S::AuthorizedWhenInUse}, 0, 1},
        {"allowed but failing", device("whenInUse", "", true, true), false, {S::AuthorizedWhenInUse}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::LocationDevice::shared().configure(c.device);
        pf::LocationManager mgr;
        auto rec = std::make_shared<Recorder>();
        mgr.setDelegate(rec);
        EXPECT_TRUE(rec->statuses.empty());  // answers come later, as on the phone
        // Chooses the request kind from the case. Both the initial status and any answer reach the
        // delegate only on the drain below.
        c.always ? mgr.requestAlwaysAuthorization() : mgr.requestWhenInUseAuthorization();
        pf::drainMainQueue();
        EXPECT_EQ(rec->statuses, c.statuses);
        // Each case with a refusal, a restriction, a missing fix or a failure gives one error and
        // no location.
        mgr.startUpdatingLocation();
        pf::drainMainQueue();
        EXPECT_EQ(int(rec->locations.size()), c.locations);
        EXPECT_EQ(rec->errors.size(), c.errors);
        if (c.locations) {
            // The location reported is the configured fix.
            EXPECT_DOUBLE_EQ(rec->locations.back().latitude, 31.82);
        }
    }
}

TEST_F(LocationTest, StopBeforeTheAnswerAndAGoneManagerReportNothing)
{
    // Stopping before a drain cancels the pending update, and a manager destroyed with an update
    // pending reports nothing. The one status heard is the initial one, delivered on the first
    // drain.
    pf::LocationDevice::shared().configure(device("whenInUse", ""));
    auto rec = std::make_shared<Recorder>();
    {
        pf::LocationManager mgr;
        mgr.setDelegate(rec);
        mgr.startUpdatingLocation();
        mgr.stopUpdatingLocation();
        pf::drainMainQueue();
        EXPECT_TRUE(rec->locations.empty());
        // Started again, then destroyed at the end of the block before any drain.
        mgr.startUpdatingLocation();
    }
    pf::drainMainQueue();
    EXPECT_TRUE(rec->locations.empty());
    EXPECT_EQ(rec->statuses.size(), 1u);
}

TEST_F(LocationTest, ATrackPlaysItsStepsOnTheClock)
{
    using S = pf::AuthorizationStatus;
    // The fake clock lasts for this scope. advance moves its time in milliseconds, and
    // pendingTimerCount shows whether the track still has a timer.
    pf::ScopedFakeClock clock;
    struct Case {
        const char* name;
        QJsonObject device;
        // What the delegate heard after each second, from the start of updates.
        std::vector<std::string> heard;
    };
    // Steps: a position, a failure, a position, and an entry with an unknown key that yields
    // nothing. Without trackRepeats the track then holds, so seconds 3 and 4 hear nothing.
    QJsonObject played = device("whenInUse", "");
    played["track"] = QJsonArray{QJsonObject{{"latitude", 1.0}, {"longitude", 2.0}}, QJsonObject{{"fail", "no signal"}},
                                 QJsonObject{{"latitude", 3.0}, {"longitude", 4.0}}, QJsonObject{{"bogus", 1}}};
    QJsonObject revoked = played;
    // A step that changes the authorization reports the new status and ends the updates, so the
    // later position is never heard.
    revoked["track"] =
        QJsonArray{QJsonObject{{"latitude", 1.0}, {"longitude", 2.0}}, QJsonObject{{"authorization", "denied"}},
                   QJsonObject{{"latitude", 3.0}, {"longitude", 4.0}}};
    QJsonObject looping = played;
    looping["track"] = QJsonArray{QJsonObject{{"latitude", 1.0}, {"longitude", 2.0}},
                                  QJsonObject{{"latitude", 3.0}, {"longitude", 4.0}}};
    // Two-second steps that repeat: position 1 at second 0, position 3 at second 2, and back to 1
    // at second 4.
    looping["trackInterval"] = 2.0;
    looping["trackRepeats"] = true;
    const Case cases[] = {
        {"positions and a failure, then it holds", played, {"at 1", "failed no signal", "at 3", "", ""}},
        {"permission taken away stops the updates", revoked, {"at 1", "status 2", "", "", ""}},
        {"a repeating track every 2 s", looping, {"at 1", "", "at 3", "", "at 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::LocationDevice::shared().configure(c.device);
        pf::LocationManager mgr;
        auto rec = std::make_shared<Recorder>();
        mgr.setDelegate(rec);
        // Drains and clears the initial status report, so only what the track produces is
        // recorded.
        pf::drainMainQueue();
        rec->statuses.clear();
        mgr.startUpdatingLocation();
        std::vector<std::string> heard;
        for (size_t second = 0; second < c.heard.size(); ++second) {
            // Second 0 is the start itself, drained without advancing the clock. Each later entry
            // comes after one more 1000 ms.
            if (second)
                clock->advance(1000);
            pf::drainMainQueue();
            std::string now;
            // Joins whatever arrived during this second into one string, then clears the recorder
            // for the next second.
            for (const auto& l : rec->locations)
                now += "at " + std::to_string(int(l.latitude));
            for (const auto& e : rec->errors)
                now += "failed " + e.toStdString();
            for (const auto s : rec->statuses)
                now += "status " + std::to_string(int(s));
            heard.push_back(now);
            rec->locations.clear();
            rec->errors.clear();
            rec->statuses.clear();
        }
        EXPECT_EQ(heard, c.heard);
        mgr.stopUpdatingLocation();
        EXPECT_EQ(clock->pendingTimerCount(), 0) << "stopping ends the track";
    }
    // The looping case was configured last, so the shared status is its whenInUse.
    EXPECT_EQ(pf::LocationDevice::shared().authorizationStatus(), S::AuthorizedWhenInUse);
}

TEST_F(LocationTest, ReverseGeocodingGivesTheDevicesCity)
{
    struct Case {
        const char* name;
        QJsonObject device;
        pf::Location asked;
        int placemarks;
        const char* locality;
        const char* area;
    };
    // Variants without a locality and without any names. A placemark comes back while at least one
    // name exists and the asked point is the configured one.
    QJsonObject noCity = device("whenInUse", "");
    noCity.remove("locality");
    QJsonObject nothing = noCity;
    nothing.remove("administrativeArea");
    const Case cases[] = {
        {"city", device("whenInUse", ""), {31.82, 117.23}, 1, "合肥市", "安徽省"},
        {"province only", noCity, {31.82, 117.23}, 1, "", "安徽省"},
        {"no names", nothing, {31.82, 117.23}, 0, "", ""},
        {"far away", device("whenInUse", ""), {39.9, 116.4}, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::LocationDevice::shared().configure(c.device);
        pf::Geocoder geocoder;
        std::optional<std::vector<pf::Placemark>> got;
        geocoder.reverseGeocodeLocation(c.asked, [&](const std::vector<pf::Placemark>& p, const QString&) { got = p; });
        // The handler runs only on the drain, never inside the call.
        EXPECT_FALSE(got.has_value());
        pf::drainMainQueue();
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(int(got->size()), c.placemarks);
        if (c.placemarks) {
            EXPECT_EQ(got->front().locality, c.locality);
            EXPECT_EQ(got->front().administrativeArea, c.area);
        }
    }
    // A geocoder that goes away drops its answer.
    bool called = false;
    {
        pf::Geocoder g;
        g.reverseGeocodeLocation({31.82, 117.23},
                                 [&](const std::vector<pf::Placemark>&, const QString&) { called = true; });
    }
    pf::drainMainQueue();
    EXPECT_FALSE(called);
}

}  // namespace
