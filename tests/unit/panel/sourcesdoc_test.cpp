// The sources document: exact bytes for a small table, the order and bounds of its lists.
#include "panel/sourcesdoc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

using namespace std::chrono_literals;

const instant t0 = instant{} + 1000s;

dmxSource sacnRow(std::int64_t universe, std::uint8_t cidByte, const char* name, std::uint8_t priority, instant last,
                  std::int64_t perSecond) {
    dmxSource r;
    r.used = true;
    r.protocol = dmxProtocol::sacn;
    r.universe = universe;
    r.cid.fill(cidByte);
    r.sender = 0x0A000001;  // 10.0.0.1
    std::memcpy(r.name.data(), name, std::strlen(name));
    r.priority = priority;
    r.lastSeen = last;
    r.windowStart = t0 - 1500ms;  // the last complete second before t0 held perSecond packets
    r.windowPackets = perSecond;
    return r;
}

dmxSource artnetRow(std::int64_t universe, std::uint32_t sender, instant last, std::int64_t perSecond) {
    dmxSource r;
    r.used = true;
    r.protocol = dmxProtocol::artnet;
    r.universe = universe;
    r.sender = sender;
    r.lastSeen = last;
    r.windowStart = t0 - 1500ms;
    r.windowPackets = perSecond;
    return r;
}

TEST(sourcesDocument, emptyTable) {
    sourcesSnapshot s;
    s.universe = 1;
    s.started = t0;
    s.at = t0 + 2500ms;
    s.eventsVersion = "3-none";
    s.settingsVersion = "00ff00ff00ff00ff";
    EXPECT_EQ(
        sourcesDocument(s),
        R"({"configuredSources":0,"desk":{"fresh":false,"lost":false,"quiet":false,"silentFor":-1},"discoveryMalformed":0,"drivingSources":0,"lastProtocol":null,"merge":"htp",)"
        R"("offered":[],"otherNetwork":{"artnet":0,"sacn":0},"overPriority":0,)"
        R"("owners":[null,null,null,null,null,null,null,null],"sent":null,"sharedTop":false,)"
        R"("sources":[],"sourcesOmitted":0,)"
        R"("topPriority":null,"universe":1,"universes":[],"universesOmitted":0,"untracked":0,)"
        R"("uplink":{"fresh":false,"refusal":null},"uptime":2.5,)"
        R"("versions":{"events":"3-none","settings":"00ff00ff00ff00ff"}})"
        "\n");
}

TEST(sourcesDocument, bytesOfASmallTable) {
    sourcesSnapshot s;
    s.universe = 1;
    s.started = t0 - 60s;
    s.at = t0;
    // A desk and a backup on universe 1 (the desk the busier), Art-Net on universe 0, a name with "<" and
    // bytes that are not UTF-8, a source silent for longer than the loss time.
    s.table.rows[0] = sacnRow(1, 0x11, "Backup", 50, t0 - 100ms, 40);
    s.table.rows[1] = sacnRow(1, 0x22, "Main <A>\xff", 100, t0 - 250ms, 41);
    s.table.rows[2] = artnetRow(0, 0xC0A80105, t0 - 500ms, 44);
    s.table.rows[3] = sacnRow(7, 0x33, "Gone", 100, t0 - 3s, 40);
    s.table.untracked = 3;
    EXPECT_EQ(
        sourcesDocument(s),
        R"({"configuredSources":2,"desk":{"fresh":false,"lost":false,"quiet":true,"silentFor":-1},"discoveryMalformed":0,"drivingSources":1,"lastProtocol":"sacn","merge":"htp",)"
        R"("offered":[],"otherNetwork":{"artnet":0,"sacn":0},"overPriority":0,)"
        R"("owners":[null,null,null,null,null,null,null,null],"sent":null,"sharedTop":false,)"
        R"("sources":[)"
        R"({"address":"10.0.0.1","age":0.25,"cid":"22222222-2222-2222-2222-222222222222","drives":true,)"
        R"("name":"Main \u003cA\u003e\ufffd","packetsPerSecond":41,"priority":100,"protocol":"sacn","reason":null,"sharedId":false,)"
        R"("universe":1,"verdict":"driving"},)"
        R"({"address":"10.0.0.1","age":0.1,"cid":"11111111-1111-1111-1111-111111111111","drives":false,)"
        R"("name":"Backup","packetsPerSecond":40,"priority":50,"protocol":"sacn","reason":"outranked","sharedId":false,)"
        R"("universe":1,"verdict":"outranked"},)"
        R"({"address":"192.168.1.5","age":0.5,"cid":null,"drives":false,"name":null,"packetsPerSecond":44,)"
        R"("priority":null,"protocol":"artnet","reason":"otherUniverse","sharedId":false,"universe":0,)"
        R"("verdict":"otherUniverse"}],"sourcesOmitted":0,)"
        R"("topPriority":100,"universe":1,"universes":[{"packetsPerSecond":81,"sources":2,"universe":1},)"
        R"({"packetsPerSecond":44,"sources":1,"universe":0}],"universesOmitted":0,"untracked":3,)"
        R"("uplink":{"fresh":false,"refusal":null},"uptime":60,"versions":{"events":"","settings":""}})"
        "\n");
}

// The verdicts as the page reads them: a desk sending only another universe since the setting changed
// is there; one silent for the loss time is lost; the refusal's kind by name.
TEST(sourcesDocument, deskAndUplinkVerdicts) {
    const struct {
        const char* what;
        instant lastDmx, lastIn, lastOut;
        refusalKind refusal;
        const char* desk;
        const char* uplink;
    } cases[] = {
        {"feeding the show", t0 - 200ms, t0 - 200ms, t0 - 1s, refusalKind::none,
         R"("desk":{"fresh":true,"lost":false,"quiet":false,"silentFor":0.2})",
         R"("uplink":{"fresh":true,"refusal":null})"},
        {"another universe only, the key refused", t0 - 200ms, never, t0 - 9s, refusalKind::key,
         R"("desk":{"fresh":false,"lost":false,"quiet":false,"silentFor":0.2})",
         R"("uplink":{"fresh":false,"refusal":"key"})"},
        {"the desk gone, the server failing", t0 - 7500ms, t0 - 7500ms, t0 - 7s, refusalKind::other,
         R"("desk":{"fresh":false,"lost":true,"quiet":false,"silentFor":7.5})",
         R"("uplink":{"fresh":false,"refusal":"other"})"},
    };
    for (const auto& c : cases) {
        sourcesSnapshot s;
        s.started = t0 - 60s;
        s.at = t0;
        s.lastDmx = c.lastDmx;
        s.lastIn = c.lastIn;
        s.lastOut = c.lastOut;
        s.refusal = c.refusal;
        const std::string d = sourcesDocument(s);
        EXPECT_NE(d.find(std::string(R"({"configuredSources":0,)") + c.desk + R"(,"discoveryMalformed":)"),
                  std::string::npos)
            << c.what << ": " << d;
        EXPECT_NE(d.find(std::string(R"("untracked":0,)") + c.uplink + R"(,"uptime":60,)"), std::string::npos)
            << c.what << ": " << d;
    }
}

// The universes a desk offers through universe discovery: live lists only, in the order they were
// first heard (announcing more often gains nothing), with what the name and the sender were; the
// malformed packets counted.
TEST(sourcesDocument, offeredUniverses) {
    sourcesSnapshot s;
    s.universe = 1;
    s.at = t0;
    const auto offering = [](std::uint8_t cidByte, const char* name, std::uint32_t sender, instant last,
                             std::initializer_list<std::uint16_t> universes) {
        offeringSource r;
        r.used = true;
        r.cid.fill(cidByte);
        std::memcpy(r.name.data(), name, std::strlen(name));
        r.sender = sender;
        r.lastSeen = last;
        r.firstSeen = last - 60s + std::chrono::seconds(cidByte);
        for (const std::uint16_t u : universes) r.universes[r.count++] = u;
        return r;
    };
    s.discovery.rows[0] = offering(0x0A, "Main desk", 0x0A000002, t0 - 4s, {2, 3, 300});
    s.discovery.rows[1] = offering(0x0B, "Old", 0x0A000003, t0 - 26s, {9});
    s.discovery.rows[2] = offering(0x0C, "Viz <1>", 0x0A000004, t0 - 1500ms, {1});
    s.discovery.rows[2].truncated = true;
    s.discovery.malformed = 5;
    const std::string d = sourcesDocument(s);
    EXPECT_NE(d.find(R"("discoveryMalformed":5,)"), std::string::npos) << d;
    EXPECT_NE(
        d.find(
            R"("offered":[)"
            R"({"address":"10.0.0.2","age":4,"cid":"0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a","name":"Main desk",)"
            R"("truncated":false,"universes":[2,3,300]},)"
            R"({"address":"10.0.0.4","age":1.5,"cid":"0c0c0c0c-0c0c-0c0c-0c0c-0c0c0c0c0c0c","name":"Viz \u003c1\u003e",)"
            R"("truncated":true,"universes":[1]}],"otherNetwork")"),
        std::string::npos)
        << d;
}

TEST(sourcesDocument, sharedTopAndTheLatestDriversProtocol) {
    sourcesSnapshot s;
    s.universe = 2;
    s.at = t0;
    s.table.rows[0] = sacnRow(2, 0x01, "A", 100, t0 - 400ms, 10);
    s.table.rows[1] = sacnRow(2, 0x02, "B", 100, t0 - 300ms, 10);
    s.table.rows[2] = artnetRow(2, 0x0A000002, t0 - 200ms, 10);
    const std::string d = sourcesDocument(s);
    EXPECT_NE(d.find(R"("sharedTop":true)"), std::string::npos) << d;
    EXPECT_NE(d.find(R"("lastProtocol":"artnet")"), std::string::npos) << d;
    EXPECT_NE(d.find(R"("configuredSources":3)"), std::string::npos) << d;
    EXPECT_NE(d.find(R"("drivingSources":3)"), std::string::npos) << d;
    EXPECT_NE(d.find(R"("topPriority":100)"), std::string::npos) << d;
    // A desk above them: it alone drives; the others stay listed, with their role.
    s.table.rows[3] = sacnRow(2, 0x03, "Main", 120, t0 - 100ms, 10);
    s.table.rows[4] = sacnRow(2, 0x04, "Preview", 200, t0 - 100ms, 10);
    s.table.rows[4].preview = true;
    s.merge = mergeRule::ltp;
    const std::string above = sourcesDocument(s);
    EXPECT_NE(
        above.find(
            R"("configuredSources":5,"desk":{"fresh":false,"lost":false,"quiet":true,"silentFor":-1},"discoveryMalformed":0,"drivingSources":1,"lastProtocol":"sacn","merge":"ltp","offered":[],"otherNetwork":{"artnet":0,"sacn":0},)"),
        std::string::npos)
        << above;
    EXPECT_NE(above.find(R"("sharedTop":false)"), std::string::npos) << above;
    EXPECT_NE(above.find(R"("reason":"preview")"), std::string::npos) << above;
    s.table.rows[3].used = false;
    s.table.rows[4].used = false;
    // Once the Art-Net sender has gone quiet for its 10 s (its row kept), the sACN desks were heard last.
    s.table.rows[2].lastSeen = t0 - 11s;
    EXPECT_NE(sourcesDocument(s).find(R"("lastProtocol":"sacn")"), std::string::npos);
}

// Each channel's owner, by its index in the list, and two senders that share one CID from two
// addresses: two rows, each saying so.
TEST(sourcesDocument, ownersAndASharedIdentifier) {
    sourcesSnapshot s;
    s.universe = 1;
    s.at = t0;
    s.table.rows[0] = sacnRow(1, 0x00, "Lib", 100, t0 - 100ms, 40);
    s.table.rows[1] = sacnRow(1, 0x00, "Lib", 100, t0 - 100ms, 30);
    s.table.rows[1].sender = 0x0A000009;
    s.table.rows[0].levels = {10, 200};
    s.table.rows[1].levels = {90, 20, 5};
    s.table.rows[0].levelsCarried = 0x03;
    s.table.rows[1].levelsCarried = 0x07;
    s.table.rows[0].levelsAddress = s.table.rows[1].levelsAddress = 1;
    const std::string d = sourcesDocument(s);
    EXPECT_NE(d.find(R"("owners":[1,0,1,null,null,null,null,null])"), std::string::npos) << d;
    EXPECT_NE(d.find(R"("address":"10.0.0.1")"), std::string::npos) << d;
    EXPECT_NE(d.find(R"("address":"10.0.0.9")"), std::string::npos) << d;
    EXPECT_EQ(d.find(R"("sharedId":false)"), std::string::npos) << d;
    EXPECT_NE(d.find(R"("verdict":"merged")"), std::string::npos) << d;
}

TEST(sourcesDocument, boundedWithTheConfiguredUniverseFirst) {
    sourcesSnapshot s;
    s.universe = 1;
    s.at = t0;
    for (std::size_t i = 0; i < sourceCapacity; ++i) {
        // Busier sources on other universes than the one desk of the configured universe.
        s.table.rows[i] =
            sacnRow(100 + static_cast<std::int64_t>(i), static_cast<std::uint8_t>(i), "flood", 100, t0 - 10ms, 1000);
    }
    s.table.rows[40] = sacnRow(1, 0xEE, "Desk", 100, t0 - 20ms, 5);
    const std::string d = sourcesDocument(s);
    EXPECT_NE(d.find(R"("sources":[{"address":"10.0.0.1","age":0.02,"cid":"eeeeeeee)"), std::string::npos) << d;
    EXPECT_NE(d.find(R"("sourcesOmitted":32)"), std::string::npos) << d;
    EXPECT_NE(d.find(R"("universesOmitted":48)"), std::string::npos) << d;
    EXPECT_LT(d.size(), 16384u);
}

}  // namespace
