// The address of a detector on a broker, as the command lines take it.
#include "mqtt/MqttUrl.h"

#include <gtest/gtest.h>

using namespace glowkite;

TEST(MqttUrl, HostPortAndTopicWithLevels)
{
    TMqttUrl u = ParseMqttUrl("mqtt://broker.example:8883/site/hall-2/det7");
    EXPECT_EQ(u.host, "broker.example");
    EXPECT_EQ(u.port, 8883);
    EXPECT_EQ(u.topic, "site/hall-2/det7");
    EXPECT_EQ(u.Address(), "broker.example:8883");

    u = ParseMqttUrl("mqtt://10.0.0.5/det");
    EXPECT_EQ(u.port, MqttDefaultPort);
    EXPECT_EQ(u.Text(), "mqtt://10.0.0.5:1883/det");

    u = ParseMqttUrl("mqtt://[::1]:1884/det");
    EXPECT_EQ(u.host, "::1");
    EXPECT_EQ(u.Address(), "[::1]:1884");

    // The password never shows in a message.
    u = ParseMqttUrl("mqtt://tech:s3cret@host/det");
    EXPECT_EQ(u.user, "tech");
    EXPECT_EQ(u.password, "s3cret");
    EXPECT_EQ(u.Text().find("s3cret"), std::string::npos);
}

TEST(MqttUrl, BadAddressesSayWhatIsWrong)
{
    const std::pair<const char *, const char *> cases[] = {
        {"tcp://host/det", "mqtt://"},
        {"mqtt://host", "no topic"},
        {"mqtt://host/", "no topic"},
        {"mqtt:///det", "no host"},
        {"mqtt://host:0/det", "port"},
        {"mqtt://host:65536/det", "port"},
        {"mqtt://host:12ab/det", "port"},
        {"mqtt://host:/det", "empty port"},
        {"mqtt://host/det/#", "wildcard"},
        {"mqtt://host/+/det", "wildcard"},
        {"mqtt://host/a//b", "empty level"},
        {"mqtt://host/det/", "empty level"},
        {"mqtt://[::1/det", "closing ]"},
        {"mqtt://:pw@host/det", "user name"},
    };
    for (const auto &[url, why] : cases) {
        try {
            ParseMqttUrl(url);
            ADD_FAILURE() << url << " was taken";
        } catch (const EMqttError &e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(why), std::string::npos) << url << ": " << text;
            EXPECT_NE(text.find(url), std::string::npos) << text;
        }
    }
}
