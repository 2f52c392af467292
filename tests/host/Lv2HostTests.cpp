#include "../PrivateHome.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include <cstdio>
#include <map>
#include <memory>

// The built LV2 bundle as hosts that are not built on our framework read it: through lilv, the
// library that jalv, Ardour and most Linux hosts use.
namespace
{
struct World
{
    World()
    {
        auto* path = lilv_new_file_uri (world, nullptr, (std::string (KARVO_LV2_BUNDLE) + "/").c_str());
        lilv_world_load_bundle (world, path);
        lilv_node_free (path);
        auto* uri = lilv_new_uri (world, KARVO_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);

        // The bundle's data files load on first use; parameters are read straight from them.
        if (plugin != nullptr)
            lilv_world_load_resource (world, lilv_plugin_get_uri (plugin));
    }

    ~World()
    {
        nodes.clear();
        lilv_world_free (world);
    }

    LilvNode* uri (const std::string& text) { return nodes.emplace_back (lilv_new_uri (world, text.c_str()), &lilv_node_free).get(); }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    std::vector<std::unique_ptr<LilvNode, decltype (&lilv_node_free)>> nodes;
};

std::string run (const std::string& command, int& status)
{
    std::string output;
    if (auto* pipe = popen ((command + " 2>&1").c_str(), "r"))
    {
        char chunk[4096];
        while (const auto n = fread (chunk, 1, sizeof chunk, pipe))
            output.append (chunk, n);
        status = pclose (pipe);
    }
    return output;
}
} // namespace

TEST (Lv2Metadata, ValidatesWithoutErrors)
{
    int status = -1;
    const std::string bundle = KARVO_LV2_BUNDLE;
    const auto report = run ("lv2_validate '" + bundle + "/manifest.ttl' '" + bundle + "/dsp.ttl' '" + bundle + "/ui.ttl'", status);
    EXPECT_EQ (status, 0) << report;
    EXPECT_NE (report.find ("Found 0 errors"), std::string::npos) << report;
}

// A host that builds a menu from the scale points must set the genre or tone it shows.
TEST (Lv2Metadata, ScalePointsCarryThePlainValuesThePluginReads)
{
    World lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    KarvoGrovenProcessor processor;
    auto* label = lv2.uri ("http://www.w3.org/2000/01/rdf-schema#label");
    auto* value = lv2.uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    auto* scalePoint = lv2.uri ("http://lv2plug.in/ns/lv2core#scalePoint");

    for (const char* id : { "genre", "kit", "audioOn" })
    {
        SCOPED_TRACE (id);
        auto* parameter = processor.getParameters().getParameter (id);
        ASSERT_NE (parameter, nullptr);

        std::map<int, std::string> points;
        auto* nodes = lilv_world_find_nodes (lv2.world, lv2.uri (std::string (KARVO_LV2_URI) + ":" + id), scalePoint, nullptr);
        LILV_FOREACH (nodes, i, nodes)
        {
            const auto* point = lilv_nodes_get (nodes, i);
            auto* text = lilv_world_get (lv2.world, point, label, nullptr);
            auto* number = lilv_world_get (lv2.world, point, value, nullptr);
            ASSERT_TRUE (text != nullptr && number != nullptr);
            const float plain = lilv_node_as_float (number);
            EXPECT_EQ (plain, std::round (plain)) << lilv_node_as_string (text);
            points[(int) plain] = lilv_node_as_string (text);
            lilv_node_free (text);
            lilv_node_free (number);
        }
        lilv_nodes_free (nodes);

        const int count = parameter->getNumSteps();
        ASSERT_EQ ((int) points.size(), count);
        for (int plain = 0; plain < count; ++plain)
            EXPECT_EQ (points[plain], parameter->getText (parameter->convertTo0to1 ((float) plain), 100).toStdString()) << plain;
    }
}

TEST (Lv2Metadata, AuthorHasNameAndNoEmptyMailbox)
{
    World lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    auto* name = lilv_plugin_get_author_name (lv2.plugin);
    ASSERT_NE (name, nullptr);
    EXPECT_STREQ (lilv_node_as_string (name), "KARVO Audio");
    lilv_node_free (name);
    EXPECT_EQ (lilv_plugin_get_author_email (lv2.plugin), nullptr);
}

int main (int argc, char** argv)
{
    testing_helpers::usePrivateHome();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
