// Where the room service and the push channel are reached, and whether over TLS, from what the
// back end publishes and the build settings.
#include <gtest/gtest.h>

#include "backend/push/PushClient.h"
#include "backend/rooms/RoomClient.h"
#include "platform/app/BuildSettings.h"

using backend::rooms::RoomEndpoint;

TEST(RoomEndpoint, FromServerIpAndTheWebApisScheme) {
  struct Case {
    const char* serverIP;
    const char* override;
    const char* base;
    // When this is false the host, port and tls columns are fillers; the loop moves on before
    // comparing them.
    bool ok;
    const char* host;
    int port;
    bool tls;
  } cases[] = {
      {"127.0.0.1:9000", "", "http://127.0.0.1:8080/korvish/web/api/", true, "127.0.0.1", 9000, false},
      {"game.example", "", "http://game.example:8080/korvish/web/api/", true, "game.example", 8080, false},
      {"game.example", "", "http://game.example/korvish/web/api/", true, "game.example", 80, false},
      // Beside an https web API a bare address is the same listener: TLS, on its port.
      {"game.example", "", "https://game.example/korvish/web/api/", true, "game.example", 443, true},
      {"game.example:8443", "", "https://game.example/korvish/web/api/", true, "game.example", 8443, true},
      {"wss://game.example", "", "https://game.example:8443/korvish/web/api/", true, "game.example", 8443, true},
      {"wss://[::1]:9443", "", "http://127.0.0.1/korvish/web/api/", true, "::1", 9443, true},
      {"ws://127.0.0.1:9000", "", "http://127.0.0.1:8080/korvish/web/api/", true, "127.0.0.1", 9000, false},
      // The build's override wins over what the back end publishes.
      {"10.0.0.1:1", "wss://127.0.0.1:9443", "https://127.0.0.1:9443/korvish/web/api/", true, "127.0.0.1", 9443, true},
      // Plain WebSockets beside an https back end would carry the credential in the clear.
      {"ws://game.example", "", "https://game.example/korvish/web/api/", false, "", 0, false},
      {"10.0.0.1:1", "ws://127.0.0.1:9000", "https://127.0.0.1/korvish/web/api/", false, "", 0, false},
      {"http://game.example", "", "http://game.example/korvish/web/api/", false, "", 0, false},
      {"wss://game.example/path", "", "https://game.example/korvish/web/api/", false, "", 0, false},
      {"game.example:0", "", "http://game.example/korvish/web/api/", false, "", 0, false},
  };
  for (const Case& c : cases) {
    // The endpoint and the error text are made anew for each row, so a value left by an earlier
    // row cannot satisfy a later one.
    RoomEndpoint ep;
    std::string error;
    bool ok = backend::rooms::RoomEndpointFromServerIP(c.serverIP, c.override, c.base, ep, error);
    EXPECT_EQ(ok, c.ok) << c.serverIP << " " << c.override << " " << c.base << ": " << error;
    // A wrong verdict has already been recorded above, and the endpoint of a refused address has
    // no expected value.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(ep.host, c.host) << c.serverIP;
    EXPECT_EQ(ep.port, c.port) << c.serverIP;
    EXPECT_EQ(ep.tls, c.tls) << c.serverIP;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 when the text begins with the scheme, npos otherwise.
    EXPECT_EQ(ep.Describe().rfind(c.tls ? "wss://" : "ws://", 0), 0u) << ep.Describe();
  }
}

// The path is the same for all rows and does not lie below the web API's own path; scheme and port
// alone vary with the base address.
TEST(PushEndpoint, FollowsTheWebApisScheme) {
  struct Case {
    const char* base;
    int port;
    bool tls;
  } cases[] = {
      {"http://127.0.0.1:8080/korvish/web/api/", 8080, false},
      {"https://game.example/korvish/web/api/", 443, true},
      {"https://game.example:8443/korvish/web/api/", 8443, true},
      {"http://game.example/korvish/web/api/", 80, false},
  };
  for (const Case& c : cases) {
    RoomEndpoint ep;
    std::string error;
    ASSERT_TRUE(backend::push::PushEndpointFromBaseAddress(c.base, ep, error)) << c.base << ": " << error;
    EXPECT_EQ(ep.port, c.port) << c.base;
    EXPECT_EQ(ep.tls, c.tls) << c.base;
    EXPECT_EQ(ep.path, "/korvish/push");
  }
}

TEST(BuildSettingsTls, AnHttpsServerPointsTheWebSocketsAtWss) {
  platform::BuildSettings s;
  std::string error;
  ASSERT_TRUE(s.ApplyServer("https://game.example", error)) << error;
  EXPECT_EQ(s.baseAddressEn, "https://game.example/korvish/web/api/");
  RoomEndpoint rooms, push;
  ASSERT_TRUE(backend::rooms::RoomEndpointFromServerIP("10.0.0.1:8080", s.roomServiceAddress, s.BaseAddress(), rooms, error))
      << error;
  EXPECT_TRUE(rooms.tls);
  EXPECT_EQ(rooms.port, 443);
  EXPECT_EQ(rooms.host, "game.example");
  ASSERT_TRUE(backend::push::PushEndpointFromBaseAddress(s.BaseAddress(), push, error)) << error;
  EXPECT_TRUE(push.tls);

  ASSERT_TRUE(platform::BuildSettings::Parse(R"({"caFile":"/etc/korvish/ca.pem"})", s, error)) << error;
  EXPECT_EQ(s.caFile, "/etc/korvish/ca.pem");
  // The key is known but its value is a number, and that refuses the whole text.
  EXPECT_FALSE(platform::BuildSettings::Parse(R"({"caFile":7})", s, error));
}
