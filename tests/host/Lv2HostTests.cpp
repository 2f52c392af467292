/*
 * Tests the built LV2 bundle from two sides: the metadata a host reads before loading it, and the
 * notes it plays once it runs. World loads the bundle into lilv and finds the plug-in, and each
 * test that uses it asserts that the plug-in was found. The scale point test compares the bundle's
 * data with a processor compiled into the test program. For playback, Lv2Instance connects buffers
 * and control values, sends transport positions and collects note-ons, which are then compared
 * with frames computed from a freshly generated default pattern.
 */
#include "../PrivateHome.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include "Regeneration.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

// The built LV2 bundle as hosts that are not built on our framework read it: through lilv, the
// library that jalv, Ardour and most Linux hosts use.
namespace
{
// Owns the lilv world and the nodes made through uri(). plugin is borrowed from the world and
// stays null when the bundle does not hold the expected URI, so a test checks it before use.
struct World
{
    World()
    {
        // The trailing slash matters: lilv takes a bundle as a directory URI, and files named in
        // its manifest are resolved relative to it.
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
        // Nodes belong to the world and must be freed before it. Left to the vector's own
        // destructor, they would go after this body, when the world is already gone.
        nodes.clear();
        lilv_world_free (world);
    }

    // The returned pointer is borrowed and lives as long as this World. Growth of the vector moves
    // the owners but not the nodes, so earlier pointers stay valid.
    LilvNode* uri (const std::string& text) { return nodes.emplace_back (lilv_new_uri (world, text.c_str()), &lilv_node_free).get(); }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    std::vector<std::unique_ptr<LilvNode, decltype (&lilv_node_free)>> nodes;
};

// status is written only when popen succeeds, so the caller presets it to a failing value.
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

        // Keyed by plain value, so two scale points with the same value collapse into one entry
        // and the count below no longer matches the number of steps.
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
        // A parameter with three steps must have points 0, 1 and 2. A gap in the numbering reads
        // as an empty string here and fails against the parameter's text. getText takes a
        // normalised value, hence the conversion.
        for (int plain = 0; plain < count; ++plain)
            EXPECT_EQ (points[plain], parameter->getText (parameter->convertTo0to1 ((float) plain), 100).toStdString()) << plain;
    }
}

// The main output and a stereo pair per voice group, each port named for its bus and side; hosts
// may leave the groups' ports unconnected.
TEST (Lv2Metadata, AudioPortsAreNamedForTheirBuses)
{
    World lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    auto* audio = lilv_new_uri (lv2.world, LV2_CORE__AudioPort);
    auto* optional = lilv_new_uri (lv2.world, LV2_CORE__connectionOptional);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (lv2.plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
        if (! lilv_port_is_a (lv2.plugin, port, audio))
            continue;
        auto* name = lilv_port_get_name (lv2.plugin, port);
        names.push_back (lilv_node_as_string (name));
        lilv_node_free (name);
        // The name is already in the list, so its size is this port's position counted from one: 1
        // and 2 are the main output and must not be optional, 3 onwards must be.
        EXPECT_EQ (lilv_port_has_property (lv2.plugin, port, optional), names.size() > 2) << names.back();
    }
    lilv_node_free (audio);
    lilv_node_free (optional);

    EXPECT_EQ (names, (std::vector<std::string> { "Output L", "Output R", "Kick L", "Kick R", "Snare/Clap L", "Snare/Clap R", "Hats L",
                                                  "Hats R", "Toms L", "Toms R", "Percussion L", "Percussion R", "Cymbals L", "Cymbals R" }));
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

namespace
{
// The URID map a host provides: one number per URI, for the life of the instance.
struct UridMap
{
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        // The size is read before the insertion, so the first URI gets 1 and 0 stays free, which
        // LV2 reserves for no URID. A URI seen before is not inserted again and keeps its number.
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    std::map<std::string, LV2_URID> ids;
    // Holds a pointer to this object, so a UridMap must not be copied or moved once a plug-in or
    // forge has been given the feature.
    LV2_URID_Map feature { this, &UridMap::map };
    LV2_URID operator() (const char* uri) { return map (this, uri); }
};

// The built plug-in in a minimal host of our own, driven as jalv and Ardour drive it.
struct Lv2Instance
{
    static constexpr uint32_t atomCapacity = 1 << 16;

    Lv2Instance (World& lv2, double rate, int32_t maxBlock) : maxBlockLength (maxBlock)
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &maxBlockLength };
        // The zeroed entry ends the option list, as the null pointer ends the feature list.
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        instance = lilv_plugin_instantiate (lv2.plugin, rate, features);
        if (instance == nullptr)
            return;

        left.resize ((size_t) maxBlock);
        right.resize ((size_t) maxBlock);
        // By symbol, as hosts do; the group buses' ports are optional and stay unconnected here.
        const auto connect = [&] (const char* symbol, void* data)
        {
            auto* node = lilv_new_string (lv2.world, symbol);
            const auto* port = lilv_plugin_get_port_by_symbol (lv2.plugin, node);
            lilv_node_free (node);
            // A failed assertion returns from this lambda only, so the constructor goes on to the
            // remaining ports.
            ASSERT_NE (port, nullptr) << symbol;
            lilv_instance_connect_port (instance, lilv_port_get_index (lv2.plugin, port), data);
        };
        connect ("audio_out_1", left.data());
        connect ("audio_out_2", right.data());
        connect ("in", input.data());
        connect ("out", output.data());
        connect ("latency", &latency);
        connect ("freeWheeling", &freeWheeling);
        connect ("enabled", &enabled);
        lilv_instance_activate (instance);
        lv2_atom_forge_init (&forge, &urids.feature);
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // Runs one block; a position goes in first when given. Returns the block's MIDI note-ons.
    std::vector<std::pair<uint32_t, int>> run (uint32_t frames, const std::function<void (LV2_Atom_Forge&)>& position = {})
    {
        // Starts the input sequence afresh for each block, so a position sent earlier is not
        // delivered twice. Without a position the plug-in gets a valid but empty sequence.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        if (position)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            position (forge);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        // The plug-in overwrites this header with its own sequence, so the port's type and free
        // space are announced again before each run. The size leaves out the 8-byte atom header:
        // 65536 - 8 = 65528.
        out->atom.type = urids (LV2_ATOM__Chunk);
        out->atom.size = atomCapacity - sizeof (LV2_Atom);

        lilv_instance_run (instance, frames);

        std::vector<std::pair<uint32_t, int>> ons;
        const auto midiEvent = urids (LV2_MIDI__MidiEvent);
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            const auto* bytes = reinterpret_cast<const uint8_t*> (LV2_ATOM_BODY (&event->body));
            // The mask drops the channel, so 0x99 counts as a note-on like 0x90. Velocity 0 is
            // left out because MIDI treats it as a note-off.
            if (event->body.type == midiEvent && event->body.size == 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0)
                ons.emplace_back ((uint32_t) event->time.frames, bytes[1]);
        }
        return ons;
    }

    // What jalv and Ardour send when the transport changes: speed, tempo, bar, beat in bar,
    // time signature and frame, and no beat position.
    void transport (LV2_Atom_Forge& f, float speed, double bpm, int64_t bar, int64_t frame)
    {
        // This object is nested in the sequence opened by run, so it has to be popped here before
        // run closes the sequence.
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&f, &object, 0, urids (LV2_TIME__Position));
        lv2_atom_forge_key (&f, urids (LV2_TIME__frame));
        lv2_atom_forge_long (&f, frame);
        lv2_atom_forge_key (&f, urids (LV2_TIME__speed));
        lv2_atom_forge_float (&f, speed);
        lv2_atom_forge_key (&f, urids (LV2_TIME__bar));
        lv2_atom_forge_long (&f, bar);
        lv2_atom_forge_key (&f, urids (LV2_TIME__barBeat));
        lv2_atom_forge_float (&f, 0.0f);
        lv2_atom_forge_key (&f, urids (LV2_TIME__beatUnit));
        lv2_atom_forge_int (&f, 4);
        lv2_atom_forge_key (&f, urids (LV2_TIME__beatsPerBar));
        lv2_atom_forge_float (&f, 4.0f);
        lv2_atom_forge_key (&f, urids (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&f, (float) bpm);
        lv2_atom_forge_pop (&f, &object);
    }

    // Members are initialised in order of declaration: the map comes first because mapFeature
    // points into it and the constructor asks it for URIDs.
    UridMap urids;
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    int32_t maxBlockLength;
    LV2_Options_Option options[2] {};
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LilvInstance* instance = nullptr;
    LV2_Atom_Forge forge {};
    std::vector<float> left, right;
    // Atoms need 8-byte alignment, which a vector of 64-bit words gives; 65536 / 8 makes 8192
    // words per buffer.
    std::vector<uint64_t> input = std::vector<uint64_t> (atomCapacity / 8), output = std::vector<uint64_t> (atomCapacity / 8);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};
} // namespace

// The host sends a position only when the transport starts (and no beat): the plug-in still
// plays its pattern, loop after loop, every note-on on the frame its render gives it.
TEST (Lv2Playback, FollowsAHostThatSendsPositionsOnlyOnChange)
{
    World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    const double rate = 48000.0, bpm = 124.0;
    const int32_t block = 512;
    Lv2Instance plugin (lv2, rate, block);
    ASSERT_NE (plugin.instance, nullptr);

    // The plug-in's default pattern, as regeneration makes it.
    const auto pattern = regenerateGroove (GrooveSettings {}).pattern;
    // The loop need not be a whole number of frames: a beat at this tempo lasts 48000 * 60 / 124,
    // about 23225.8 frames. Later passes therefore multiply the unrounded length and round once,
    // so no error builds up.
    const double loop = PlaybackScheduler::loopFrames (pattern, bpm, rate);
    // A multiset, because several voices can hit on the same frame. Only frames are compared, not
    // note numbers.
    std::multiset<int64_t> expected;
    const int passes = 3;
    for (const auto& [voice, hits] : pattern.hits)
        for (const auto& hit : hits)
            for (int pass = 0; pass <= passes; ++pass)
                expected.insert (pass == 0 ? (int64_t) std::max (0.0, std::trunc (PlaybackScheduler::hitFrames (hit, bpm, rate)))
                                           : (int64_t) std::floor (pass * loop + PlaybackScheduler::hitFrames (hit, bpm, rate)));

    plugin.run (block, [&] (LV2_Atom_Forge& f) { plugin.transport (f, 0.0f, bpm, 0, 0); });   // stopped
    std::multiset<int64_t> heard;
    const auto total = (int64_t) (passes * loop);
    // Frames count from the first rolling block; the stopped block before it is not included.
    // Later blocks carry no position, so the plug-in has to advance by itself.
    for (int64_t done = 0; done < total; done += block)
    {
        const auto ons = done == 0 ? plugin.run (block, [&] (LV2_Atom_Forge& f) { plugin.transport (f, 1.0f, bpm, 0, 0); })
                                   : plugin.run (block);
        for (const auto& [frame, note] : ons)
            heard.insert (done + frame);
    }

    // The loop renders whole blocks, so it runs past total: 1000 frames in blocks of 512 would
    // give 1511 / 512 = 2 blocks, or 1024 frames. Expected hits from that point on were not
    // rendered and are removed.
    const auto played = (total + block - 1) / block * block;
    for (auto it = expected.begin(); it != expected.end();)
        it = *it >= played ? expected.erase (it) : std::next (it);
    EXPECT_GT (heard.size(), 100u);
    std::vector<int64_t> missing, extra;
    // Both multisets are sorted, as set_difference requires, and it respects repeats: a note
    // played twice but expected once shows up in extra.
    std::set_difference (expected.begin(), expected.end(), heard.begin(), heard.end(), std::back_inserter (missing));
    std::set_difference (heard.begin(), heard.end(), expected.begin(), expected.end(), std::back_inserter (extra));
    EXPECT_TRUE (missing.empty()) << missing.size() << " missing, the first at frame " << (missing.empty() ? -1 : missing.front());
    EXPECT_TRUE (extra.empty()) << extra.size() << " extra, the first at frame " << (extra.empty() ? -1 : extra.front());
}

int main (int argc, char** argv)
{
    testing_helpers::usePrivateHome();
    // Lives until main returns, so the framework is up for each processor a test creates. The
    // private home is set first, before the framework starts.
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
