#include "PluginProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
void setRaw (KarvoGrovenProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    p.regenerate();   // what the pending update does on the message thread
}

std::vector<PatternHit> hitsOf (const GroovePattern& pattern, DrumElement voice)
{
    const auto found = pattern.hits.find (voice);
    return found != pattern.hits.end() ? found->second : std::vector<PatternHit>();
}

std::optional<PatternHit> hitOn (const std::vector<PatternHit>& hits, int bar, int step)
{
    for (const auto& hit : hits)
        if (hit.bar == bar && hit.step == step && hit.flamIndex == 0)
            return hit;
    return std::nullopt;
}

// The first odd or even step of bar 0 that the voice leaves empty, or -1.
int emptyStep (const std::vector<PatternHit>& hits, bool odd)
{
    for (int step = odd ? 1 : 0; step < 16; step += 2)
        if (std::none_of (hits.begin(), hits.end(), [step] (const PatternHit& h) { return h.bar == 0 && h.step == step; }))
            return step;
    return -1;
}
} // namespace

// A locked lane keeps exactly its hits through every kind of regeneration; an unlocked one follows.
TEST (PatternEdits, LockedLanesSurviveEveryRegeneration)
{
    struct Change
    {
        const char* name;
        std::function<void (KarvoGrovenProcessor&)> apply;
    };
    const Change changes[] {
        { "seed", [] (auto& p) { setRaw (p, "seed", 4242.0f); } },
        { "genre", [] (auto& p) { setRaw (p, "genre", 4.0f); } },
        { "density", [] (auto& p) { setRaw (p, "density", 0.95f); } },
        { "swing", [] (auto& p) { setRaw (p, "swing", 63.0f); } },
        { "looseness", [] (auto& p) { setRaw (p, "looseness", 1.0f); } },
        { "bars", [] (auto& p) { setRaw (p, "bars", 1.0f); } },
        { "morph", [] (auto& p) { p.setMorphPosition (0.9f, 0.2f); p.regenerate(); } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        KarvoGrovenProcessor p;
        setRaw (p, "bars", 2.0f);
        const auto before = p.copyCurrentPattern();
        ASSERT_FALSE (hitsOf (before, DrumElement::Kick).empty());

        p.setLaneLocked (DrumElement::Kick, true);
        EXPECT_EQ (p.copyCurrentPattern(), before) << "locking changes nothing audible";

        change.apply (p);
        const auto after = p.copyCurrentPattern();
        const int bars = after.bars;
        std::vector<PatternHit> kept;
        for (const auto& hit : hitsOf (before, DrumElement::Kick))
            if (hit.bar < bars)
                kept.push_back (hit);
        EXPECT_EQ (hitsOf (after, DrumElement::Kick), kept);
        EXPECT_EQ (hitsOf (after, DrumElement::Closed_Hat), hitsOf (p.getGeneratedPattern(), DrumElement::Closed_Hat));
    }
}

// A kept lane made for fewer bars repeats; bars the pattern lost come back with them; a voice
// the new recipe lacks plays on; an unlock changes nothing until the next regeneration.
TEST (PatternEdits, KeptLanesFollowTheLengthAndOutliveTheirRecipe)
{
    KarvoGrovenProcessor p;
    setRaw (p, "genre", 0.0f);
    setRaw (p, "bars", 1.0f);
    const auto oneBar = hitsOf (p.copyCurrentPattern(), DrumElement::Log_Drum);
    ASSERT_FALSE (oneBar.empty()) << "the first genre has a log drum";
    p.setLaneLocked (DrumElement::Log_Drum, true);

    setRaw (p, "bars", 4.0f);
    const auto fourBars = hitsOf (p.copyCurrentPattern(), DrumElement::Log_Drum);
    ASSERT_EQ (fourBars.size(), oneBar.size() * 4);
    for (size_t i = 0; i < fourBars.size(); ++i)
    {
        auto expected = oneBar[i % oneBar.size()];
        expected.bar = (int32_t) (i / oneBar.size());
        EXPECT_EQ (fourBars[i], expected);
    }

    // A genre without a log drum in its recipe.
    int withoutLogDrum = -1;
    for (int g = 0; g < (int) genreNames().size() && withoutLogDrum < 0; ++g)
        if (GenreLibrary::instance().templateFor (genreNames()[(size_t) g]).elements.count (DrumElement::Log_Drum) == 0)
            withoutLogDrum = g;
    ASSERT_GE (withoutLogDrum, 0);
    setRaw (p, "genre", (float) withoutLogDrum);
    EXPECT_EQ (hitsOf (p.getGeneratedPattern(), DrumElement::Log_Drum), std::vector<PatternHit>());
    EXPECT_EQ (hitsOf (p.copyCurrentPattern(), DrumElement::Log_Drum), fourBars);

    p.setLaneLocked (DrumElement::Log_Drum, false);
    EXPECT_EQ (hitsOf (p.copyCurrentPattern(), DrumElement::Log_Drum), fourBars);
    setRaw (p, "seed", 77.0f);
    EXPECT_EQ (hitsOf (p.copyCurrentPattern(), DrumElement::Log_Drum), std::vector<PatternHit>());
}

// Clicks add at the recipe's velocity (on the grid, or with the swing of a swinging lane's odd
// steps) and remove; a removed generated hit comes back as it was; a drag sets the velocity;
// regeneration drops the edits of unlocked lanes and keeps those of locked ones.
TEST (PatternEdits, StepEditsAreKeptOrDroppedWithTheirLane)
{
    KarvoGrovenProcessor p;
    setRaw (p, "genre", 0.0f);
    setRaw (p, "swing", 60.0f);
    setRaw (p, "density", 0.2f);
    const auto generated = p.copyCurrentPattern();
    const auto& recipe = GenreLibrary::instance().templateFor (genreNames()[0]);

    // Every recipe voice with an empty odd step: an added hit there sits where its lane's feel says.
    int swinging = 0, straight = 0;
    for (const auto& [voice, spec] : recipe.elements)
    {
        SCOPED_TRACE (elementName (voice));
        const auto hits = hitsOf (generated, voice);
        const int step = emptyStep (hits, true);
        if (step < 0)
            continue;

        p.toggleStep (voice, 0, step);
        const auto added = hitOn (hitsOf (p.copyCurrentPattern(), voice), 0, step);
        ASSERT_TRUE (added.has_value());
        EXPECT_EQ (added->velocity, spec.velocity);
        const double swingMs = (60.0 - 50.0) / 50.0 * 60000.0 / generated.tempo * 0.25;
        EXPECT_DOUBLE_EQ (added->offsetMs, spec.followsSwing ? swingMs : 0.0);
        EXPECT_TRUE (p.laneHasEdits (voice));
        ++(spec.followsSwing ? swinging : straight);

        p.setStepVelocity (voice, 0, step, 33);
        EXPECT_EQ (hitOn (hitsOf (p.copyCurrentPattern(), voice), 0, step)->velocity, 33);
        p.toggleStep (voice, 0, step);
        EXPECT_EQ (hitOn (hitsOf (p.copyCurrentPattern(), voice), 0, step), std::nullopt);
        EXPECT_FALSE (p.laneHasEdits (voice)) << "back as generated: no edit left";

        if (hits.empty())
            continue;

        // A generated hit removed, then given back as it was.
        const auto first = hits.front();
        p.toggleStep (voice, first.bar, first.step);
        EXPECT_EQ (hitOn (hitsOf (p.copyCurrentPattern(), voice), first.bar, first.step), std::nullopt);
        p.setStepVelocity (voice, first.bar, first.step, 99);
        EXPECT_EQ (hitOn (hitsOf (p.copyCurrentPattern(), voice), first.bar, first.step), std::nullopt) << "no velocity for an empty step";
        p.toggleStep (voice, first.bar, first.step);
        EXPECT_EQ (hitsOf (p.copyCurrentPattern(), voice), hits);
    }
    EXPECT_GT (swinging, 0);
    EXPECT_GT (straight, 0);

    // Edit both lanes, lock one, regenerate.
    const auto kickStep = emptyStep (hitsOf (generated, DrumElement::Kick), false);
    const auto hatStep = emptyStep (hitsOf (generated, DrumElement::Closed_Hat), false);
    p.toggleStep (DrumElement::Kick, 0, kickStep);
    p.toggleStep (DrumElement::Closed_Hat, 0, hatStep);
    p.setLaneLocked (DrumElement::Kick, true);
    const auto editedKick = hitsOf (p.copyCurrentPattern(), DrumElement::Kick);

    setRaw (p, "seed", 9001.0f);
    EXPECT_EQ (hitsOf (p.copyCurrentPattern(), DrumElement::Kick), editedKick);
    EXPECT_TRUE (p.laneHasEdits (DrumElement::Kick));
    EXPECT_FALSE (p.laneHasEdits (DrumElement::Closed_Hat));
    EXPECT_EQ (hitsOf (p.copyCurrentPattern(), DrumElement::Closed_Hat), hitsOf (p.getGeneratedPattern(), DrumElement::Closed_Hat));

    // Clearing the locked lane's edits gives back the hits it kept.
    p.clearLaneEdits (DrumElement::Kick);
    EXPECT_EQ (hitsOf (p.copyCurrentPattern(), DrumElement::Kick), hitsOf (generated, DrumElement::Kick));

    // A lane whose every hit is removed stays in the pattern, empty, so the grid still shows it.
    for (const auto& hit : hitsOf (generated, DrumElement::Kick))
        if (hit.flamIndex == 0)
            p.toggleStep (DrumElement::Kick, hit.bar, hit.step);
    const auto emptied = p.copyCurrentPattern();
    ASSERT_EQ (emptied.hits.count (DrumElement::Kick), 1u);
    EXPECT_TRUE (emptied.hits.at (DrumElement::Kick).empty());
}

// Out-of-range edits are ignored rather than stored.
TEST (PatternEdits, StepsOutsideThePatternAreIgnored)
{
    KarvoGrovenProcessor p;
    setRaw (p, "bars", 2.0f);
    const auto before = p.copyCurrentPattern();
    struct Cell
    {
        int voice, bar, step;
    };
    for (const auto& c : { Cell { 0, 2, 0 }, Cell { 0, -1, 0 }, Cell { 0, 0, 16 }, Cell { 0, 0, -1 }, Cell { -1, 0, 0 }, Cell { 20, 0, 0 } })
    {
        p.toggleStep (toElement (c.voice), c.bar, c.step);
        p.setStepVelocity (toElement (c.voice), c.bar, c.step, 50);
        p.setLaneLocked (toElement (c.voice), true);
    }
    EXPECT_EQ (p.copyCurrentPattern(), before);
    EXPECT_EQ (p.getPatternEdits().lanes[0].steps.size(), 0u);
}

// Locks, edits and the mix change the project without any parameter moving: the host is told,
// so that it saves them.
TEST (PatternEdits, TheHostHearsOfEveryChange)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { changes += details.nonParameterStateChanged ? 1 : 0; }
        int changes = 0;
    } listener;

    KarvoGrovenProcessor p;
    p.addListener (&listener);
    const std::pair<const char*, std::function<void()>> actions[] {
        { "lock", [&] { p.setLaneLocked (DrumElement::Kick, true); } },
        { "step", [&] { p.toggleStep (DrumElement::Snare, 0, 3); } },
        { "velocity", [&] { p.setStepVelocity (DrumElement::Snare, 0, 3, 20); } },
        { "clear", [&] { p.clearLaneEdits (DrumElement::Snare); } },
        { "mix", [&] { p.setVoiceMix (DrumElement::Clap, { -3.0f, 0.5f }); } },
    };
    for (const auto& [name, action] : actions)
    {
        SCOPED_TRACE (name);
        const int before = listener.changes;
        action();
        EXPECT_EQ (listener.changes, before + 1);
    }
    p.removeListener (&listener);
}
