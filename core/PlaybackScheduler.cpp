#include "PlaybackScheduler.h"

namespace
{
constexpr double defaultRate = 44100.0;
constexpr double quartersPerWhole = 4.0;
}

void PlaybackScheduler::setSampleRate (double rate) noexcept
{
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : defaultRate;
    // Whatever was playing is picked up again from the next position, at the new rate.
    if (playing)
        flushRequested = true;
    playing = false;
    followingHost = false;
    followingFrames = false;
}

double PlaybackScheduler::clampTempo (double bpm) noexcept
{
    return std::clamp (bpm, minimumTempo, maximumTempo);
}

double PlaybackScheduler::hitFrames (const PatternHit& hit, double bpm, double rate, bool withOffset) noexcept
{
    const double step = 60.0 / std::max (bpm, 1.0) * 0.25 * rate;
    const double grid = (hit.bar * 16.0 + hit.step) * step;
    return withOffset ? grid + hit.offsetMs / 1000.0 * rate : grid;
}

double PlaybackScheduler::loopFrames (const GroovePattern& pattern, double bpm, double rate) noexcept
{
    return std::max (1, pattern.bars) * 16.0 * (60.0 / std::max (bpm, 1.0) * 0.25 * rate);
}

std::optional<double> PlaybackScheduler::hostBeat (const HostPosition& host, double bpm, double rate) noexcept
{
    if (host.ppq && std::isfinite (*host.ppq))
        return *host.ppq;

    // Hosts that give no quarter-note position (LV2 hosts send bar, beat in bar and frame, and
    // the framework keeps only the bar and the frame): the bar's start, or the frame's position
    // at this tempo when that falls inside the bar (a locate to the middle of a bar).
    const std::optional<double> fromFrames = host.timeInSamples ? std::optional<double> ((double) *host.timeInSamples * bpm / (60.0 * rate))
                                                                : std::nullopt;
    if (host.bar)
    {
        const int numerator = host.numerator.value_or (4), denominator = host.denominator.value_or (4);
        const double barBeats = numerator > 0 && denominator > 0 ? numerator * quartersPerWhole / denominator : quartersPerWhole;
        const double barStart = (double) *host.bar * barBeats;

        if (fromFrames && *fromFrames >= barStart - 1.0e-6 && *fromFrames < barStart + barBeats)
            return std::max (barStart, *fromFrames);
        if (std::isfinite (barStart))
            return barStart;
    }

    if (fromFrames && std::isfinite (*fromFrames))
        return fromFrames;

    return std::nullopt;
}

void PlaybackScheduler::anchor (double beat, double bpm, bool restart) noexcept
{
    anchorBeat = beat;
    tempo = bpm;
    framesSinceAnchor = 0;
    restarted = restart;

    // A jump ends the notes of the old place.
    if (restart && playing)
        flushRequested = true;
}

void PlaybackScheduler::followTransport (const HostPosition& host, const Standalone& standalone) noexcept
{
    const bool hostTempo = host.bpm && *host.bpm > 0.0 && std::isfinite (*host.bpm);

    if (host.present && host.playing && hostTempo)
    {
        const double bpm = clampTempo (*host.bpm);
        const auto beat = hostBeat (host, bpm, sampleRate);

        // From its frames to its own position, as soon as the host gives one.
        if (followingFrames && playing)
        {
            followingFrames = false;
            anchor (beat.value_or (getBeatPosition()), bpm, true);
            return;
        }

        if (followingHost && playing)
        {
            // Continuous playback keeps the clock; only a real jump re-anchors it. Hosts round
            // their positions, so a millisecond or two frames count as no jump.
            const double expected = getBeatPosition();
            const double tolerance = std::max (2.0 * beatsPerFrame(), 0.001 * bpm / 60.0);

            if (! beat || std::abs (*beat - expected) <= tolerance)
            {
                if (bpm != tempo)
                    anchor (expected, bpm, false);
            }
            else
            {
                anchor (*beat, bpm, true);
            }
            return;
        }

        anchor (beat.value_or (0.0), bpm, true);
        followingHost = true;
        playing = true;
        return;
    }

    if (host.present && host.playing)
    {
        // A host that rolls without a tempo or a bar position (a JACK transport without a
        // timebase master): the groove plays at its own tempo, bar 1 at the frame where the
        // rolling began, and follows the host's frames when they jump.
        const double bpm = clampTempo (standalone.tempo > 0.0 && std::isfinite (standalone.tempo) ? standalone.tempo : 120.0);
        const auto beatAt = [&] (int64_t frame) { return (double) (frame - rollStartFrame) * bpm / (60.0 * sampleRate); };

        if (followingFrames && followingHost && playing)
        {
            const double expected = getBeatPosition();
            const double tolerance = std::max (2.0 * beatsPerFrame(), 0.001 * bpm / 60.0);
            if (host.timeInSamples && std::abs (beatAt (*host.timeInSamples) - expected) > tolerance)
                anchor (std::max (0.0, beatAt (*host.timeInSamples)), bpm, true);
            else if (bpm != tempo)
                anchor (expected, bpm, false);   // a new pattern tempo carries on from here
            return;
        }

        rollStartFrame = host.timeInSamples.value_or (0);
        anchor (0.0, bpm, true);
        followingHost = true;
        followingFrames = true;
        playing = true;
        return;
    }

    if (host.present)
    {
        // The host stopped: the Play button's transport may run.
        if (followingHost && playing)
        {
            flushRequested = true;
            playing = false;
        }
        followingHost = false;
        followingFrames = false;
    }
    else if (followingHost && playing)
    {
        return;   // between a host's reports the clock runs on
    }

    if (! standalone.playing)
    {
        if (playing)
            flushRequested = true;
        playing = false;
        return;
    }

    const double bpm = clampTempo (standalone.tempo > 0.0 && std::isfinite (standalone.tempo) ? standalone.tempo : 120.0);

    if (! playing || standalone.starts != standaloneStarts)
    {
        anchor (0.0, bpm, true);
        standaloneStarts = standalone.starts;
        playing = true;
    }
    else if (bpm != tempo)
    {
        anchor (getBeatPosition(), bpm, false);   // a new pattern tempo carries on from here
    }
}
