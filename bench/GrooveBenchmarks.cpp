/*
 * Times the making of eight-bar grooves: regenerateGroove for one genre at a time or with the
 * morph active, and generatePattern alone, which leaves out the later stages. Each loop raises the
 * seed after every pass, so successive passes work on different settings rather than repeating one
 * pattern.
 */
#include "PatternGenerator.h"
#include "Regeneration.h"

#include <benchmark/benchmark.h>

// The whole regeneration pipeline (generate, fills, humanize) at its longest pattern.
static void BM_RegenerateEightBars (benchmark::State& state)
{
    GrooveSettings settings;
    settings.genreIndex = (int) state.range (0);
    settings.bars = 8;
    settings.density = 1.0f;

    for (auto _ : state)
    {
        auto result = regenerateGroove (settings);
        benchmark::DoNotOptimize (result);
        ++settings.seed;
    }
}
// Each argument becomes settings.genreIndex, so every genre chosen here is reported as a separate
// result.
BENCHMARK (BM_RegenerateEightBars)->Arg (0)->Arg (1)->Arg (7)->Arg (17);

static void BM_MorphEightBars (benchmark::State& state)
{
    GrooveSettings settings;
    settings.bars = 8;
    settings.morphActive = true;
    settings.morphX = 0.3f;
    settings.morphY = 0.7f;

    for (auto _ : state)
    {
        auto result = regenerateGroove (settings);
        benchmark::DoNotOptimize (result);
        ++settings.seed;
    }
}
BENCHMARK (BM_MorphEightBars);

static void BM_GenerateOnlyEightBars (benchmark::State& state)
{
    // Looked up once before the loop, so the timing covers generation without the lookup.
    const auto& genre = GenreLibrary::instance().templateFor ("Amapiano");
    GeneratorSettings settings;
    settings.bars = 8;
    settings.density = 1.0f;

    for (auto _ : state)
    {
        auto pattern = generatePattern (genre, settings);
        benchmark::DoNotOptimize (pattern);
        ++settings.seed;
    }
}
BENCHMARK (BM_GenerateOnlyEightBars);
