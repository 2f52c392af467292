/*
 * Generates a pattern voice by voice and bar by bar from weighted recipes and figures, then writes
 * fills over the bar ends. For one lane bar, a phrase key selects the variant, the sources add
 * their steps into shared weights, and a seeded rank per step decides which of them sound. Those
 * draws are hashes of the seed and the place, so no random state passes between voices or bars.
 * Only the velocity jitter in fills uses a running random stream. Fills come second, because they
 * need a pattern that already has hits, bars and a tempo.
 */
#include "VariedGenerator.h"

#include "XorShift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <tuple>

namespace
{
constexpr int stepsPerBar = 16;
// A figure's ghost step counts this much, against 1 for its full steps.
constexpr float ghostWeight = 0.6f;
// A backbone voice's recipe step at or above this weight is treated as certain, so low density
// does not thin it.
constexpr float certainWeight = 0.99f;

// Salts that keep the draws of one seed apart.
enum Salt : uint32_t
{
    useSalt = 0x2545F491u,
    pickSalt = 0x9E3779B1u,
    rankSalt = 0x85EBCA77u,
    answerSalt = 0xC2B2AE3Du,
    halfSalt = 0x27D4EB2Fu,
    fillSalt = 0x165667B1u,
};

// Folds one value into a running hash and stirs it, so neighbouring steps or bars draw unrelated
// numbers. The order of folding matters. Changing a constant here changes the grooves that
// existing seeds give.
uint32_t mix (uint32_t h, uint32_t value) noexcept
{
    h ^= value + 0x9E3779B9u + (h << 6) + (h >> 2);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// A draw in [0, 1) that depends only on what it names: the same seed, voice and place give the
// same value whatever else the pattern holds, so density and the morph move few hits at a time.
float unit (int32_t seed, uint32_t salt, int a, int b = 0, int c = 0) noexcept
{
    auto h = mix (mix (mix (mix ((uint32_t) seed, salt), (uint32_t) a), (uint32_t) b), (uint32_t) c);
    // The top 24 bits fit a float exactly, so the largest result stays just below 1.
    return (float) (h >> 8) * (1.0f / 16777216.0f);
}

bool contains (const std::vector<int32_t>& steps, int step)
{
    return std::find (steps.begin(), steps.end(), step) != steps.end();
}

bool isBackboneVoice (const GenreTemplate& recipe, DrumElement voice) noexcept
{
    return voice == DrumElement::Kick || voice == DrumElement::Snare || voice == DrumElement::Clap || voice == recipe.anchorElement;
}

// Which variant of its bar a lane plays: bars with the same key play alike. Bar 2 answers bar
// 1, bar 4 answers bar 3 (leading into the fill), and the second half of an eight-bar phrase
// may take a turn of its own.
int phraseKey (int32_t seed, float vary, DrumElement voice, int bar) noexcept
{
    const int v = toIndex (voice);
    int key = 0;
    // Bars 4 to 7 share one draw, bars 8 to 11 the next. At vary 0.5 the group gets its own key
    // three times in ten.
    if (bar >= 4 && unit (seed, halfSalt, v, bar / 4) < vary * 0.6f)
        key = 16 * (bar / 4);
    // Steps of 16 leave room for the answers: bar 5 can have key 17 and bar 7 key 18. Even bars
    // take no answer.
    if (bar % 2 == 1 && unit (seed, answerSalt, v, bar % 4, bar / 4) < 0.3f + 0.6f * vary)
        key += bar % 4 == 3 ? 2 : 1;
    return key;
}

// The figure a source plays on a voice in a bar of the given key, or nullptr for the recipe.
const Figure* figureFor (const GenreVocabulary& vocabulary, int32_t seed, float vary, DrumElement voice, int key)
{
    std::vector<const Figure*> choices;
    for (const auto& figure : vocabulary.figures)
        if (figure.voice == voice)
            choices.push_back (&figure);
    if (choices.empty())
        return nullptr;

    const int v = toIndex (voice);
    // At vary 0.5 a figure is used with chance 0.6, and at vary 1 the draw is always below the
    // limit.
    if (unit (seed, useSalt, v, key) >= 0.2f + 0.8f * vary)
        return nullptr;
    // With three figures a draw of 0.7 gives index 2. The minimum catches a product rounded up to
    // the count. The draw does not name the source, so blended sources choose by the same number.
    const auto index = std::min (choices.size() - 1, (size_t) (unit (seed, pickSalt, v, key) * (float) choices.size()));
    return choices[index];
}

// Gathers what the sources say about one voice in one bar before anything is drawn. Sources
// weighted 0.75 and 0.25 that give a step 1.0 and 0.4 add up to 0.85.
struct LaneBar
{
    std::array<float, stepsPerBar> weight {};     // how much the step belongs to the bar
    std::array<float, stepsPerBar> backbone {};   // how much it is a certain hit of the backbone
    std::array<bool, stepsPerBar> ghost {};
    // Rolls stay out of the step weights; each keeps its source's weight and is drawn on its own.
    std::vector<std::pair<Roll, float>> rolls;
};

// One source's bar of one lane: the recipe's steps, or a figure's in their place or beside them.
void addSourceBar (LaneBar& lane, const VarySource& source, const Figure* figure, DrumElement voice)
{
    const auto& recipe = *source.recipe;
    const auto w = (float) source.weight;
    const auto spec = recipe.elements.find (voice);
    const bool backboneVoice = isBackboneVoice (recipe, voice);

    std::array<float, stepsPerBar> weights {};
    std::array<bool, stepsPerBar> certain {}, ghosts {};

    // A recipe may lack the voice entirely; then a figure alone fills the bar.
    if (spec != recipe.elements.end())
        for (int s = 0; s < stepsPerBar; ++s)
        {
            const float stepWeight = spec->second.stepWeights[(size_t) s];
            certain[(size_t) s] = backboneVoice && stepWeight >= certainWeight;
            // A replacing figure keeps the pulse: a backbone voice's certain hits on the beat.
            if (figure == nullptr || ! figure->replaces || (certain[(size_t) s] && s % 4 == 0))
            {
                weights[(size_t) s] = stepWeight;
                ghosts[(size_t) s] = contains (spec->second.ghostSteps, s);
            }
            else
            {
                // A step the figure replaced must lose its certainty too, or the backbone rule
                // would still sound it.
                certain[(size_t) s] = false;
            }
        }

    if (figure != nullptr)
    {
        for (const auto step : figure->steps)
            if (step >= 0 && step < stepsPerBar)
            {
                weights[(size_t) step] = 1.0f;
                ghosts[(size_t) step] = false;
            }
        // Runs after the full steps, which at weight 1 are too strong to be turned into ghosts.
        // Recipe steps of 0.6 or more also keep their kind.
        for (const auto step : figure->ghosts)
            if (step >= 0 && step < stepsPerBar && weights[(size_t) step] < ghostWeight)
            {
                weights[(size_t) step] = ghostWeight;
                ghosts[(size_t) step] = true;
            }
        for (const auto& roll : figure->rolls)
            lane.rolls.push_back ({ roll, w });
    }

    for (int s = 0; s < stepsPerBar; ++s)
    {
        lane.weight[(size_t) s] += w * weights[(size_t) s];
        lane.backbone[(size_t) s] += certain[(size_t) s] ? w : 0.0f;
        // The heavier sources decide how a step is played.
        if (w > 0.5f)
            lane.ghost[(size_t) s] = ghosts[(size_t) s];
    }
}

// How likely a step of this weight sounds at this density: strong beats first.
float chance (float weight, float density, int step) noexcept
{
    const float strength = step % 4 == 0 ? 1.0f : (step % 2 == 0 ? 0.8f : 0.6f);
    // At density 0.6 a step of weight 1 gets 1.0 on the beat, 0.93 on the eighth between and 0.86
    // on the other sixteenths. The result may exceed 1, which beats any rank.
    return weight * (0.4f + density) * (0.65f + 0.35f * strength);
}

struct LaneVelocities
{
    // These levels stand when no source with weight has the voice in its recipe.
    int32_t velocity = 80, accent = 100, ghost = 45;
    std::vector<int32_t> accents;
};

// Weighted like the morph blends them; a voice that only a figure brings plays softly.
LaneVelocities velocitiesFor (const std::vector<VarySource>& sources, DrumElement voice)
{
    double total = 0.0, velocity = 0.0, accent = 0.0, ghost = 0.0, heaviest = -1.0;
    LaneVelocities result;
    for (const auto& source : sources)
    {
        const auto spec = source.recipe->elements.find (voice);
        if (spec == source.recipe->elements.end() || ! (source.weight > 0.0))
            continue;
        total += source.weight;
        velocity += source.weight * spec->second.velocity;
        accent += source.weight * spec->second.accentVelocity;
        ghost += source.weight * spec->second.ghostVelocity;
        if (source.weight > heaviest)
        {
            heaviest = source.weight;
            // Accent positions cannot be averaged, so they come from the heaviest source that has
            // the voice; on a tie the earlier one stays.
            result.accents = spec->second.accentSteps;
        }
    }
    if (total > 0.0)
    {
        // Dividing by the weight of the sources that have the voice keeps the others from making
        // it quieter: 100 at weight 0.375 and 80 at 0.125 give 95.
        result.velocity = (int32_t) std::round (velocity / total);
        result.accent = (int32_t) std::round (accent / total);
        result.ghost = (int32_t) std::round (ghost / total);
    }
    return result;
}

PatternHit makeHit (DrumElement voice, int bar, int step, int velocity, double offsetMs)
{
    PatternHit hit;
    hit.bar = bar;
    hit.step = step;
    // MIDI reads a note-on of velocity 0 as a note-off, hence the lower limit of 1.
    hit.velocity = std::clamp (velocity, 1, 127);
    hit.offsetMs = offsetMs;
    hit.note = gmNoteFor (voice);
    return hit;
}

// A roll's notes, rising from the ghost level to the lane's own.
void addRoll (std::vector<PatternHit>& hits, DrumElement voice, int bar, const Roll& roll, const LaneVelocities& level, double sixteenthMs)
{
    const int count = std::clamp (roll.hits, 1, 12);
    const int span = std::clamp (roll.span, 1, 4);
    for (int k = 0; k < count; ++k)
    {
        // Spreads the notes evenly over the span. Three notes over two steps from step 12 fall at
        // 12, 12.67 and 13.33, stored as steps 12, 12 and 13 with the fractions as millisecond
        // offsets.
        const double position = roll.step + (double) k * span / count;
        const int step = (int) position;
        // Notes past the end of the bar are dropped, not carried into the next one.
        if (step < 0 || step >= stepsPerBar)
            continue;
        // From ghost 45 to velocity 80, three notes play at 56, 68 and 80.
        const int velocity = level.ghost + (level.velocity - level.ghost) * (k + 1) / count;
        hits.push_back (makeHit (voice, bar, step, velocity, (position - step) * sixteenthMs));
    }
}

void sortHits (std::vector<PatternHit>& hits)
{
    std::stable_sort (hits.begin(), hits.end(), [] (const PatternHit& a, const PatternHit& b)
    {
        return std::tie (a.bar, a.step, a.offsetMs) < std::tie (b.bar, b.step, b.offsetMs);
    });
}
} // namespace

GroovePattern generateVariedPattern (const std::vector<VarySource>& sources, const VariedSettings& settings)
{
    GroovePattern pattern;
    pattern.seed = settings.seed;
    pattern.bars = std::max (1, settings.bars);
    pattern.tempo = settings.tempo;

    const float density = std::clamp (settings.density, 0.0f, 1.0f);
    const float vary = std::clamp (settings.vary, 0.0f, 1.0f);
    // How far the seed spreads a step's chance: at small vary most steps follow their weight.
    const float spread = std::min (1.0f, 0.6f + 0.8f * vary);
    const double sixteenthMs = 60000.0 / std::max (settings.tempo, 1.0) * 0.25;

    // The set merges voices that several sources share, so each lane is built once.
    std::set<DrumElement> voices;
    for (const auto& source : sources)
    {
        if (source.recipe == nullptr)
            continue;
        for (const auto& entry : source.recipe->elements)
            voices.insert (entry.first);
        if (source.vocabulary != nullptr)
            for (const auto& figure : source.vocabulary->figures)
                voices.insert (figure.voice);
    }

    for (const auto voice : voices)
    {
        const auto level = velocitiesFor (sources, voice);
        const int v = toIndex (voice);
        std::vector<PatternHit> hits;

        for (int bar = 0; bar < pattern.bars; ++bar)
        {
            // Later draws use this key in place of the bar number, which is what makes bars with
            // equal keys repeat.
            const int key = phraseKey (settings.seed, vary, voice, bar);
            LaneBar lane;
            for (const auto& source : sources)
                if (source.recipe != nullptr)
                    addSourceBar (lane, source,
                                  source.vocabulary != nullptr ? figureFor (*source.vocabulary, settings.seed, vary, voice, key) : nullptr,
                                  voice);

            // The last bar of a phrase builds toward its fill.
            const float build = bar % 4 == 3 || bar == pattern.bars - 1 ? 0.15f * vary : 0.0f;
            // Steps under a roll that sounds are marked, so no single hit doubles its notes.
            std::array<bool, stepsPerBar> rolled {};

            for (size_t r = 0; r < lane.rolls.size(); ++r)
            {
                const auto& [roll, weight] = lane.rolls[r];
                // Each key owns 64 numbers: for key 2, steps draw from 128 and rolls from 160, so
                // they do not share ranks.
                const float rank = 0.5f + (unit (settings.seed, rankSalt, v, key * 64 + 32 + (int) r) - 0.5f) * spread;
                if (rank < chance (weight, density, roll.step) + build * weight)
                {
                    addRoll (hits, voice, bar, roll, level, sixteenthMs);
                    for (int s = roll.step; s < std::min (stepsPerBar, roll.step + std::max (1, roll.span)); ++s)
                        if (s >= 0)
                            rolled[(size_t) s] = true;
                }
            }

            for (int s = 0; s < stepsPerBar; ++s)
            {
                const float weight = lane.weight[(size_t) s];
                if (! (weight > 0.0f) || rolled[(size_t) s])
                    continue;

                // The rank ignores density, so raising density adds steps around those that
                // already sound, unless a roll starts and takes their place.
                const float rank = 0.5f + (unit (settings.seed, rankSalt, v, key * 64 + s) - 0.5f) * spread;
                // Certainty fades in as the morph moves: a summed backbone weight up to 0.3 gives
                // nothing, 0.5 gives one half, and 0.7 or more guarantees the hit.
                const float backbone = std::clamp ((lane.backbone[(size_t) s] - 0.3f) / 0.4f, 0.0f, 1.0f);
                // Taking the larger value keeps low density from thinning the backbone. The build
                // toward the fill lifts only the second half of the bar.
                const float p = std::max (backbone, chance (weight, density, s) + (s >= 8 ? build * weight : 0.0f));
                if (! (rank < p))
                    continue;

                const int velocity = lane.ghost[(size_t) s] ? level.ghost : (contains (level.accents, s) ? level.accent : level.velocity);
                hits.push_back (makeHit (voice, bar, s, velocity, 0.0));
            }
        }

        if (! hits.empty())
        {
            sortHits (hits);
            pattern.hits[voice] = std::move (hits);
        }
    }

    return pattern;
}

void addVariedFills (GroovePattern& pattern, const GenreVocabulary& vocabulary, int32_t seed)
{
    const bool anyHit = std::any_of (pattern.hits.begin(), pattern.hits.end(), [] (const auto& entry) { return ! entry.second.empty(); });
    // Without this exit, an empty list of fills would leave nothing to pick from below.
    if (pattern.bars < 2 || ! anyHit || vocabulary.fills.empty())
        return;

    constexpr int pickupEveryBars = 4;
    constexpr int pickupStartStep = 14;
    constexpr int fillBaseVelocity = 74;
    // A little below the recipe's snare runs: these fills stack more voices and rolls.
    constexpr int fillVelocitySpan = 40;
    const double sixteenthMs = 60000.0 / std::max (pattern.tempo, 1.0) * 0.25;

    // Replaces the end of one bar with the shape's notes from a given step on. Voices the shape
    // does not use play on unchanged.
    const auto writeShape = [&] (int bar, const FillShape& shape, int fromStep, uint32_t jitterSeed)
    {
        std::vector<const FillNote*> notes;
        for (const auto& note : shape.notes)
            if (note.step >= fromStep && note.step < stepsPerBar)
                notes.push_back (&note);
        if (notes.empty())
            return;

        // The first kept note sets where clearing begins, so a shape has to list its notes in step
        // order.
        const int start = notes.front()->step;
        std::set<DrumElement> fillVoices;
        for (const auto* note : notes)
            fillVoices.insert (note->voice);
        for (const auto voice : fillVoices)
        {
            auto& hits = pattern.hits[voice];
            // Old hits go before the new ones are added, otherwise both would sound on the same
            // steps.
            hits.erase (std::remove_if (hits.begin(), hits.end(), [bar, start] (const PatternHit& hit) { return hit.bar == bar && hit.step >= start; }),
                        hits.end());
        }

        XorShift32 random (jitterSeed);
        int total = 0;
        for (const auto* note : notes)
            total += std::clamp (note->hits, 1, 4);
        // Counting from 0 to the total less one lets the last note reach the full span: five notes
        // rise 74, 84, 94, 104, 114 before jitter. A single note would divide by zero without the
        // minimum of 1.
        const int divisor = std::max (1, total - 1);

        int index = 0;
        for (const auto* note : notes)
        {
            const int count = std::clamp (note->hits, 1, 4);
            for (int k = 0; k < count; ++k, ++index)
            {
                const int velocity = fillBaseVelocity + fillVelocitySpan * index / divisor + (int) (random.signedDraw() * 4.0f);
                // Repeats share the note's sixteenth: two hits at 120 BPM lie 62.5 ms apart.
                pattern.hits[note->voice].push_back (makeHit (note->voice, bar, note->step, velocity, sixteenthMs * k / count));
            }
        }
        // The notes were appended at the end of the lane, so bar order has to be restored.
        for (const auto voice : fillVoices)
            sortHits (pattern.hits[voice]);
    };

    const auto pick = [&] (int bar)
    {
        const auto index = (size_t) (unit (seed, fillSalt, bar) * (float) vocabulary.fills.size());
        return &vocabulary.fills[std::min (index, vocabulary.fills.size() - 1)];
    };

    // Stops before the last bar, which gets the full fill instead: eight bars have a pickup in bar
    // 3, counted from 0, and a fill in bar 7.
    for (int bar = pickupEveryBars - 1; bar < pattern.bars - 1; bar += pickupEveryBars)
        writeShape (bar, *pick (bar), pickupStartStep, (uint32_t) seed ^ (uint32_t) (bar + 0xA5A5));

    // Starting from step 0 uses the whole shape, where a pickup takes just its notes on the last
    // two sixteenths.
    writeShape (pattern.bars - 1, *pick (pattern.bars - 1), 0, (uint32_t) seed ^ 0xF117u);
}
