#include "Artwork.h"

#include "../../ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

// Everything here is computed in our own float code or by JUCE's software renderer, with no
// fonts and no randomness, so the same build draws the same bytes every time.
namespace artwork
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Sine, arctangent and exponential from + - * / alone: libm picks a different code path on each
// processor, and the embedded images must not depend on that. Accurate to about 1e-10.
namespace portable
{
constexpr double piD = 3.141592653589793;

double sine (double x)
{
    x -= 2.0 * piD * std::floor (x / (2.0 * piD) + 0.5);

    if (x > 0.5 * piD)
        x = piD - x;
    else if (x < -0.5 * piD)
        x = -piD - x;

    const auto x2 = x * x;
    auto sum = -1.0 / 1307674368000.0;
    sum = 1.0 / 6227020800.0 + x2 * sum;
    sum = -1.0 / 39916800.0 + x2 * sum;
    sum = 1.0 / 362880.0 + x2 * sum;
    sum = -1.0 / 5040.0 + x2 * sum;
    sum = 1.0 / 120.0 + x2 * sum;
    sum = -1.0 / 6.0 + x2 * sum;
    return x * (1.0 + x2 * sum);
}

double cosine (double x) { return sine (x + 0.5 * piD); }

// Arctangent of z in [0, 1].
double arctanUnit (double z)
{
    auto offset = 0.0;

    if (z > 0.41421356237309503)
    {
        offset = 0.25 * piD;
        z = (z - 1.0) / (z + 1.0);
    }

    const auto z2 = z * z;
    auto sum = 0.0;

    for (int k = 12; k >= 1; --k)
        sum = (k % 2 == 0 ? 1.0 : -1.0) / (2.0 * k + 1.0) + z2 * sum;

    return offset + z * (1.0 + z2 * sum);
}

double arctan2 (double y, double x)
{
    const auto ax = std::abs (x);
    const auto ay = std::abs (y);

    if (ax == 0.0 && ay == 0.0)
        return 0.0;

    auto a = ay <= ax ? arctanUnit (ay / ax) : 0.5 * piD - arctanUnit (ax / ay);

    if (x < 0.0)
        a = piD - a;

    return y < 0.0 ? -a : a;
}

double exponential (double x)
{
    x = std::max (x, -80.0);
    const auto k = std::floor (x * 1.4426950408889634 + 0.5);
    const auto r = x - k * 0.6931471805599453;
    auto sum = 1.0;

    for (int n = 12; n >= 1; --n)
        sum = 1.0 + r * sum / n;

    return std::ldexp (sum, (int) k);
}

float power (float x, int n)
{
    auto result = 1.0f;

    for (int i = 0; i < n; ++i)
        result *= x;

    return result;
}

float sin (float x) { return (float) sine (x); }
float cos (float x) { return (float) cosine (x); }
float atan2 (float y, float x) { return (float) arctan2 (y, x); }
float exp (float x) { return (float) exponential (x); }
} // namespace portable

float clamp01 (float x) { return std::clamp (x, 0.0f, 1.0f); }

float smoothstep (float edge0, float edge1, float x)
{
    const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// How much of a pixel of width pixel lies inside a boundary at edge, for a distance that grows outwards.
float inside (float edge, float distance, float pixel) { return clamp01 ((edge - distance) / pixel + 0.5f); }

struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

Rgb rgb (juce::Colour c) { return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue() }; }
Rgb operator+ (Rgb a, Rgb b) { return { a.r + b.r, a.g + b.g, a.b + b.b }; }
Rgb operator* (Rgb a, float k) { return { a.r * k, a.g * k, a.b * k }; }
Rgb mix (Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }

// Premultiplied colour with alpha.
struct Rgba
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

Rgba premultiplied (Rgb c, float alpha) { return { c.r * alpha, c.g * alpha, c.b * alpha, alpha }; }

Rgba over (Rgba top, Rgba below)
{
    const auto k = 1.0f - top.a;
    return { top.r + below.r * k, top.g + below.g * k, top.b + below.b * k, top.a + below.a * k };
}

juce::PixelARGB toPixel (Rgba c)
{
    const auto byte = [] (float v) { return (juce::uint8) std::lround (clamp01 (v) * 255.0f); };
    const auto alpha = byte (c.a);
    const auto channel = [&] (float v) { return std::min (byte (v), alpha); };
    juce::PixelARGB p;
    p.setARGB (alpha, channel (c.r), channel (c.g), channel (c.b));
    return p;
}

// ARGB images hold premultiplied pixels, which is what we compute.
void setPixel (const juce::Image::BitmapData& data, int x, int y, Rgba c)
{
    *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y)) = toPixel (c);
}

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

float dot (Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 normalised (Vec3 v)
{
    const auto length = std::sqrt (dot (v, v));
    return { v.x / length, v.y / length, v.z / length };
}

// One soft light from the top left (y grows downwards, z towards the viewer), fixed for every frame.
const Vec3 lightDirection = normalised ({ -0.48f, -0.62f, 0.62f });
const Vec3 halfVector = normalised ({ lightDirection.x, lightDirection.y, lightDirection.z + 1.0f });

float diffuse (Vec3 n) { return std::max (0.0f, dot (n, lightDirection)); }
float specular (Vec3 n, int shininess) { return portable::power (std::max (0.0f, dot (n, halfVector)), shininess); }

// A surface tilted outwards by tilt radians, around the knob's centre, in direction (dx, dy).
Vec3 tiltedNormal (float dx, float dy, float tilt)
{
    const auto s = portable::sin (tilt);
    return { dx * s, dy * s, portable::cos (tilt) };
}

float hash (std::uint32_t n)
{
    n ^= n >> 16;
    n *= 0x7feb352dU;
    n ^= n >> 15;
    n *= 0x846ca68bU;
    n ^= n >> 16;
    return (float) (n & 0xffffffU) / (float) 0xffffff;
}

// Smooth 1-D value noise; the lathe marks on the cap are a function of the radius only.
float valueNoise (float x, std::uint32_t seed)
{
    const auto cell = std::floor (x);
    const auto t = x - cell;
    const auto i = (std::uint32_t) (std::int32_t) cell + seed * 0x9e3779b9U;
    const auto s = t * t * (3.0f - 2.0f * t);
    return hash (i) * (1.0f - s) + hash (i + 1) * s;
}

// Knob proportions, as fractions of the frame size.
namespace knob
{
constexpr float bodyRadius = 0.458f;
constexpr float rimInner = 0.437f;
constexpr float skirtInner = 0.355f;
constexpr float capRadius = 0.340f;
constexpr float pointerStart = 0.087f;
constexpr float pointerEnd = 0.309f;
constexpr float pointerHalfWidth = 0.017f;
constexpr int gripRidges = 36;
} // namespace knob

float pointerAngleForFrame (int frame)
{
    return pi * (1.2f + 1.6f * (float) frame / (float) (filmstripFrames - 1));
}

// Distance from (px, py) to the segment along direction (dx, dy) between radii r0 and r1.
float segmentDistance (float px, float py, float dx, float dy, float r0, float r1)
{
    const auto along = std::clamp (px * dx + py * dy, r0, r1);
    const auto ex = px - dx * along;
    const auto ey = py - dy * along;
    return std::sqrt (ex * ex + ey * ey);
}

// What a pixel of the knob looks like apart from the parts that turn (grip flutes, pointer).
struct KnobSample
{
    float u = 0.0f, v = 0.0f, r = 1.0f, dx = 0.0f, dy = 0.0f, theta = 0.0f;
    float bodyAlpha = 0.0f, shadowAlpha = 0.0f, skirtWeight = 0.0f, capArea = 0.0f, glowArea = 0.0f;
    Rgb fixed; // rim, chamfer and cap, each weighted by its coverage
};

// The metal is lit from a fixed direction, so everything that does not turn is shaded once.
KnobSample sampleKnob (float u, float v, float pixel, float lathe)
{
    using namespace knob;
    KnobSample k;
    k.u = u;
    k.v = v;
    k.r = std::sqrt (u * u + v * v);
    const auto r = k.r;

    if (r > 0.495f)
        return k;

    // Drop shadow, offset away from the light, kept inside the frame.
    const auto su = u - 0.006f;
    const auto sv = v - 0.013f;
    const auto shadowR = std::sqrt (su * su + sv * sv);
    k.shadowAlpha = 0.72f * (1.0f - smoothstep (0.418f, 0.486f, shadowR)) * (1.0f - smoothstep (0.472f, 0.494f, r));
    k.bodyAlpha = inside (bodyRadius, r, pixel);

    if (k.bodyAlpha <= 0.0f)
        return k;

    const auto safeR = std::max (r, 1.0e-4f);
    const auto dx = u / safeR;
    const auto dy = v / safeR;
    k.dx = dx;
    k.dy = dy;
    k.theta = portable::atan2 (u, -v);

    const auto capWeight = inside (capRadius, r, pixel);
    const auto chamferWeight = inside (skirtInner, r, pixel) - capWeight;
    k.skirtWeight = inside (rimInner, r, pixel) - inside (skirtInner, r, pixel);
    const auto rimWeight = k.bodyAlpha - inside (rimInner, r, pixel);
    k.capArea = inside (capRadius - 0.004f, r, pixel);
    k.glowArea = inside (skirtInner, r, pixel);

    Rgb colour;

    if (rimWeight > 0.0f)
    {
        // Rounded bronze collar: steeper towards the outside, so the lit side gets a warm edge.
        const auto s = clamp01 ((r - rimInner) / (bodyRadius - rimInner));
        const auto n = tiltedNormal (dx, dy, 0.35f + 1.05f * s);
        auto c = rgb (Palette::bronze) * (0.20f + 0.90f * diffuse (n)) + rgb (Palette::amberDeep) * (0.42f * specular (n, 24));
        c = c * (1.0f - 0.50f * smoothstep (0.75f, 1.0f, s)) * (0.70f + 0.30f * smoothstep (0.0f, 0.25f, s));
        colour = colour + c * rimWeight;
    }

    if (chamferWeight > 0.0f)
    {
        // Bright machined edge around the cap: the crispest line on the knob.
        const auto s = clamp01 ((r - capRadius) / (skirtInner - capRadius));
        const auto n = tiltedNormal (dx, dy, 0.55f + 0.45f * s);
        const Rgb steel { 0.28f, 0.29f, 0.315f };
        auto c = steel * (0.14f + 1.0f * diffuse (n)) + Rgb { 0.95f, 0.93f, 0.88f } * (0.50f * specular (n, 22));
        colour = colour + c * chamferWeight;
    }

    if (capWeight > 0.0f)
    {
        const auto rn = r / capRadius;
        const auto n = tiltedNormal (dx, dy, 0.14f * rn);
        const Rgb graphite { 0.098f, 0.104f, 0.116f };
        auto c = graphite * (0.40f + 0.72f * diffuse (n));

        // Concentric lathe marks reflect as two opposing wedges aligned with the light.
        const auto towardsLight = -(dx * 0.6f + dy * 0.8f);
        const auto cos2 = 2.0f * towardsLight * towardsLight - 1.0f;
        const auto lobe = std::max (0.0f, cos2);
        const auto wedge = lobe * lobe * std::sqrt (lobe) * (0.58f + 0.42f * towardsLight);
        const auto streak = portable::power (lobe, 24) * (0.55f + 0.45f * towardsLight);
        const auto cross = portable::power (std::max (0.0f, -cos2), 6);
        const auto sheen = (0.26f * wedge + 0.18f * streak + 0.035f * cross) * smoothstep (0.02f, 0.19f, r);
        c = c + Rgb { 0.80f, 0.83f, 0.88f } * (sheen * (1.0f + 1.1f * lathe));
        c = c * (1.0f + 0.06f * lathe);

        // The edge rolls off into a fine groove before the chamfer.
        c = c * (1.0f - 0.40f * smoothstep (0.90f, 1.0f, rn));
        colour = colour + c * capWeight;
    }

    k.fixed = colour;
    return k;
}

Rgba shadeKnobPixel (const KnobSample& k, float pixel, float angle, float pointerX, float pointerY)
{
    using namespace knob;
    const Rgba shadow { 0.0f, 0.0f, 0.0f, k.shadowAlpha };

    if (k.bodyAlpha <= 0.0f)
        return shadow;

    auto colour = k.fixed;

    if (k.skirtWeight > 0.0f)
    {
        // Fluted grip: the flutes turn with the knob, the light does not.
        const auto s = clamp01 ((k.r - skirtInner) / (rimInner - skirtInner));
        const auto phase = (k.theta - angle) * (float) gripRidges;
        const auto slope = 0.62f * portable::sin (phase);
        const auto base = tiltedNormal (k.dx, k.dy, 0.30f + 0.70f * s);
        const auto n = normalised ({ base.x - k.dy * slope, base.y + k.dx * slope, base.z });
        const auto flute = 0.5f + 0.5f * portable::cos (phase);
        const auto occlusion = (0.50f + 0.50f * std::sqrt (flute)) * (0.50f + 0.50f * smoothstep (0.0f, 0.3f, s));
        const Rgb anodised { 0.088f, 0.092f, 0.102f };
        const auto c = anodised * (0.30f + 1.25f * diffuse (n)) + Rgb { 0.72f, 0.74f, 0.78f } * (0.28f * specular (n, 14));
        colour = colour + c * (occlusion * k.skirtWeight);
    }

    // Engraved amber pointer with a faint glow, only on the cap.
    const auto d = segmentDistance (k.u, k.v, pointerX, pointerY, pointerStart, pointerEnd);

    if (d < 0.13f && k.glowArea > 0.0f)
    {
        const auto engraving = segmentDistance (k.u - 0.0045f, k.v - 0.0065f, pointerX, pointerY, pointerStart, pointerEnd);
        colour = colour * (1.0f - 0.55f * k.capArea * inside (pointerHalfWidth + 0.004f, engraving, pixel * 2.0f));

        const auto glow = 0.36f * portable::exp (-(d * d) / (0.036f * 0.036f)) * k.glowArea;
        colour = colour + rgb (Palette::amberGlow) * glow;

        const auto pointerCover = inside (pointerHalfWidth, d, pixel) * k.capArea;

        if (pointerCover > 0.0f)
        {
            const auto core = clamp01 (1.0f - d / pointerHalfWidth);
            const auto along = clamp01 ((k.u * pointerX + k.v * pointerY - pointerStart) / (pointerEnd - pointerStart));
            const auto lineColour = mix (rgb (Palette::amberDeep), mix (rgb (Palette::amber), rgb (Palette::cream), 0.45f * core * core), 0.55f + 0.45f * along);
            colour = mix (colour, lineColour, pointerCover);
        }
    }

    return over (premultiplied (colour * (1.0f / k.bodyAlpha), k.bodyAlpha), shadow);
}

std::vector<KnobSample> sampleKnob (int size)
{
    const auto pixel = 1.0f / (float) size;
    // Lathe marks sized in pixels, so the small strip is not a blurred copy of the large one;
    // tabulated every half pixel of radius.
    const auto steps = size + 2;
    std::vector<float> lathe ((size_t) steps);

    for (int i = 0; i < steps; ++i)
    {
        const auto rp = (float) i * 0.5f;
        lathe[(size_t) i] = 0.65f * (valueNoise (rp * 1.7f, 11) - 0.5f) + 0.35f * (valueNoise (rp * 0.31f, 23) - 0.5f);
    }

    std::vector<KnobSample> samples;
    samples.reserve ((size_t) (size * size));

    for (int y = 0; y < size; ++y)
    {
        const auto v = ((float) y + 0.5f) * pixel - 0.5f;

        for (int x = 0; x < size; ++x)
        {
            const auto u = ((float) x + 0.5f) * pixel - 0.5f;
            const auto step = std::min (std::sqrt (u * u + v * v) * (float) size * 2.0f, (float) (steps - 2));
            const auto i = (int) step;
            const auto f = step - (float) i;
            samples.push_back (sampleKnob (u, v, pixel, lathe[(size_t) i] * (1.0f - f) + lathe[(size_t) i + 1] * f));
        }
    }

    return samples;
}

// Draws one knob of size x size pixels, its top-left at (left, top) in data.
void drawKnobFrame (const juce::Image::BitmapData& data, const std::vector<KnobSample>& samples, int left, int top, int size, float angle)
{
    const auto pixel = 1.0f / (float) size;
    const auto pointerX = portable::sin (angle);
    const auto pointerY = -portable::cos (angle);

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            setPixel (data, left + x, top + y, shadeKnobPixel (samples[(size_t) (y * size + x)], pixel, angle, pointerX, pointerY));
}

juce::Image drawKnob (int size, float angle)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    drawKnobFrame (data, sampleKnob (size), 0, 0, size, angle);
    return image;
}

using Polygon = std::vector<juce::Point<float>>;

Polygon box (float x0, float y0, float x1, float y1) { return { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } }; }

// Keeps the part of a convex polygon where a * x + b * y <= c.
Polygon clip (const Polygon& polygon, float a, float b, float c)
{
    Polygon result;
    const auto n = polygon.size();

    for (size_t i = 0; i < n; ++i)
    {
        const auto p = polygon[i];
        const auto q = polygon[(i + 1) % n];
        const auto fp = a * p.x + b * p.y - c;
        const auto fq = a * q.x + b * q.y - c;

        if (fp <= 0.0f)
            result.push_back (p);

        if ((fp < 0.0f && fq > 0.0f) || (fp > 0.0f && fq < 0.0f))
            result.push_back (p + (q - p) * (fp / (fp - fq)));
    }

    return result;
}

// Cuts 45-degree corners off the box (x0, y0)-(x1, y1); the flags pick top-left, top-right,
// bottom-right and bottom-left.
Polygon chamfer (Polygon p, float x0, float y0, float x1, float y1, float size, bool tl, bool tr, bool br, bool bl)
{
    if (tl) p = clip (p, -1.0f, -1.0f, -(x0 + y0 + size));
    if (tr) p = clip (p, 1.0f, -1.0f, x1 - y0 - size);
    if (br) p = clip (p, 1.0f, 1.0f, x1 + y1 - size);
    if (bl) p = clip (p, -1.0f, 1.0f, y1 - x0 - size);
    return p;
}

// Keeps the band of perpendicular width 'width' around the 45-degree line x + sign * y = k.
Polygon diagonalBand (Polygon p, float sign, float k, float width)
{
    const auto half = width * 0.5f * std::sqrt (2.0f);
    p = clip (p, 1.0f, sign, k + half);
    return clip (p, -1.0f, -sign, -(k - half));
}

Polygon mirroredVertically (Polygon p)
{
    for (auto& point : p)
        point.y = 1.0f - point.y;
    return p;
}

Polygon mirroredHorizontally (Polygon p, float width)
{
    for (auto& point : p)
        point.x = width - point.x;
    return p;
}

Polygon triangle (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c) { return { a, b, c }; }

struct Glyph
{
    std::vector<Polygon> parts;
    float width = 0.0f;
};

// Letters on a cap height of 1: square, wide and heavy, corners cut at 45 degrees.
constexpr float stem = 0.265f;
constexpr float bar = 0.245f;

// The inner corner cut that keeps a cut corner as thick as the straight strokes.
float innerCut (float outerCut) { return outerCut - (2.0f - std::sqrt (2.0f)) * stem; }

Glyph letterK()
{
    constexpr float w = 1.22f;
    const auto half = stem * 0.5f * std::sqrt (2.0f);
    const auto k = w - half;                // upper arm: x + y = k reaches the top-right corner
    const auto junction = k - 0.5f;
    auto arm = box (junction - 0.25f, 0.0f, w, 0.5f);
    arm = diagonalBand (arm, 1.0f, k, stem);
    arm = clip (arm, -1.0f, 0.0f, -(junction - (half - bar * 0.5f)));

    Glyph g;
    g.width = w;
    g.parts = { box (0.0f, 0.0f, stem, 1.0f), box (stem * 0.5f, 0.5f - bar * 0.5f, junction + 0.01f, 0.5f + bar * 0.5f), arm, mirroredVertically (arm) };
    return g;
}

Glyph letterA()
{
    constexpr float w = 1.24f;
    constexpr float cut = 0.46f;
    constexpr float crossTop = 0.53f;
    const auto cornerCut = [&] (Polygon p) { return chamfer (std::move (p), 0.0f, 0.0f, w, 1.0f, cut, true, true, false, false); };
    const auto inner = innerCut (cut);

    Glyph g;
    g.width = w;
    g.parts = { cornerCut (box (0.0f, 0.0f, stem, 1.0f)),
                cornerCut (box (w - stem, 0.0f, w, 1.0f)),
                cornerCut (box (0.0f, 0.0f, w, bar)),
                box (0.0f, crossTop, w, crossTop + bar),
                triangle ({ stem, bar }, { stem + inner, bar }, { stem, bar + inner }),
                triangle ({ w - stem, bar }, { w - stem, bar + inner }, { w - stem - inner, bar }) };
    return g;
}

Glyph letterR()
{
    constexpr float w = 1.20f;
    constexpr float cut = 0.30f;
    constexpr float lowerCut = 0.22f;
    constexpr float middle = 0.47f;     // top of the bowl's lower bar
    const auto bowlBottom = middle + bar;
    const auto corners = [&] (Polygon p)
    {
        p = chamfer (std::move (p), 0.0f, 0.0f, w, 1.0f, cut, false, true, false, false);
        return chamfer (std::move (p), 0.0f, 0.0f, w, bowlBottom, lowerCut, false, false, true, false);
    };

    const auto half = stem * 0.5f * std::sqrt (2.0f);
    const auto k = w - 1.0f - half;        // leg: x - y = k reaches the bottom-right corner
    auto leg = box (0.0f, middle + bar * 0.5f, w, 1.0f);
    leg = diagonalBand (leg, -1.0f, k, stem);

    const auto inner = innerCut (cut);
    const auto lowerInner = std::max (0.0f, innerCut (lowerCut));

    Glyph g;
    g.width = w;
    g.parts = { box (0.0f, 0.0f, stem, 1.0f),
                corners (box (0.0f, 0.0f, w, bar)),
                corners (box (w - stem, 0.0f, w, bowlBottom)),
                corners (box (0.0f, middle, w, bowlBottom)),
                leg,
                triangle ({ w - stem, bar }, { w - stem, bar + inner }, { w - stem - inner, bar }) };

    if (lowerInner > 0.0f)
        g.parts.push_back (triangle ({ w - stem, middle }, { w - stem - lowerInner, middle }, { w - stem, middle - lowerInner }));

    return g;
}

Glyph letterV()
{
    constexpr float w = 1.28f;
    constexpr float flat = 0.20f;
    const auto shoulder = 1.0f - (w * 0.5f - flat * 0.5f); // where the sides turn inwards
    auto side = diagonalBand (box (0.0f, 0.0f, w * 0.5f, 1.0f), -1.0f, -shoulder + stem * std::sqrt (2.0f) * 0.5f, stem);
    side = clip (side, 0.0f, -1.0f, -(shoulder - stem));
    const auto upright = box (0.0f, 0.0f, stem, shoulder);

    Glyph g;
    g.width = w;
    g.parts = { upright, side, mirroredHorizontally (upright, w), mirroredHorizontally (side, w) };
    return g;
}

Glyph letterO()
{
    constexpr float w = 1.32f;
    constexpr float cut = 0.30f;
    const auto corners = [&] (Polygon p) { return chamfer (std::move (p), 0.0f, 0.0f, w, 1.0f, cut, true, true, true, true); };
    const auto inner = innerCut (cut);
    const auto l = stem;
    const auto r = w - stem;
    const auto t = bar;
    const auto b = 1.0f - bar;

    Glyph g;
    g.width = w;
    g.parts = { corners (box (0.0f, 0.0f, stem, 1.0f)),
                corners (box (w - stem, 0.0f, w, 1.0f)),
                corners (box (0.0f, 0.0f, w, bar)),
                corners (box (0.0f, 1.0f - bar, w, 1.0f)),
                triangle ({ l, t }, { l + inner, t }, { l, t + inner }),
                triangle ({ r, t }, { r, t + inner }, { r - inner, t }),
                triangle ({ r, b }, { r - inner, b }, { r, b - inner }),
                triangle ({ l, b }, { l, b - inner }, { l + inner, b }) };
    return g;
}

// All parts wound the same way, so the non-zero fill joins overlapping parts into one shape.
void addPolygon (juce::Path& path, Polygon polygon, float offsetX)
{
    if (polygon.size() < 3)
        return;

    float area = 0.0f;

    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const auto p = polygon[i];
        const auto q = polygon[(i + 1) % polygon.size()];
        area += p.x * q.y - q.x * p.y;
    }

    if (area < 0.0f)
        std::reverse (polygon.begin(), polygon.end());

    path.startNewSubPath (polygon[0].x + offsetX, polygon[0].y);

    for (size_t i = 1; i < polygon.size(); ++i)
        path.lineTo (polygon[i].x + offsetX, polygon[i].y);

    path.closeSubPath();
}

// "KARVO" on a cap height of 1, starting at x = 0.
juce::Path wordmarkPath()
{
    const Glyph glyphs[] = { letterK(), letterA(), letterR(), letterV(), letterO() };
    // Spacing after each letter, tightened where the shapes leave room of their own.
    const float spacing[] = { 0.20f, 0.24f, 0.18f, 0.20f, 0.0f };
    juce::Path path;
    float x = 0.0f;

    for (size_t i = 0; i < std::size (glyphs); ++i)
    {
        for (const auto& part : glyphs[i].parts)
            addPolygon (path, part, x);

        x += glyphs[i].width + spacing[i];
    }

    return path;
}

// A single-channel float image, for masks and their blurs.
struct Plane
{
    int width = 0, height = 0;
    std::vector<float> values;

    Plane (int w, int h) : width (w), height (h), values ((size_t) (w * h), 0.0f) {}
    float at (int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0.0f;
        return values[(size_t) (y * width + x)];
    }
    float& operator() (int x, int y) { return values[(size_t) (y * width + x)]; }
};

void boxBlurLine (const float* source, float* destination, int count, int stride, int radius)
{
    const auto scale = 1.0f / (float) (2 * radius + 1);
    double sum = 0.0;

    for (int i = 0; i <= std::min (radius, count - 1); ++i)
        sum += source[i * stride];

    for (int i = 0; i < count; ++i)
    {
        destination[i * stride] = (float) sum * scale;
        const auto entering = i + radius + 1;
        const auto leaving = i - radius;

        if (entering < count)
            sum += source[entering * stride];
        if (leaving >= 0)
            sum -= source[leaving * stride];
    }
}

// Three box passes: close to a Gaussian with a standard deviation of about radius.
Plane blurred (const Plane& source, int radius)
{
    if (radius < 1)
        return source;

    Plane a = source;
    Plane b (source.width, source.height);

    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < a.height; ++y)
            boxBlurLine (&a.values[(size_t) (y * a.width)], &b.values[(size_t) (y * a.width)], a.width, 1, radius);
        for (int x = 0; x < a.width; ++x)
            boxBlurLine (&b.values[(size_t) x], &a.values[(size_t) x], a.height, a.width, radius);
    }

    return a;
}

Plane maskOf (const juce::Path& path, const juce::AffineTransform& transform, int width, int height)
{
    juce::Image image (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.fillPath (path, transform);
    }

    Plane plane (width, height);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane (x, y) = (float) *data.getPixelPointer (x, y) / 255.0f;

    return plane;
}
} // namespace

juce::Image drawKnobFilmstrip (int frameSize)
{
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * filmstripFrames, true, juce::SoftwareImageType());
    const juce::Image::BitmapData data (strip, juce::Image::BitmapData::writeOnly);
    const auto samples = sampleKnob (frameSize);

    for (int frame = 0; frame < filmstripFrames; ++frame)
        drawKnobFrame (data, samples, 0, frame * frameSize, frameSize, pointerAngleForFrame (frame));

    return strip;
}

juce::Image drawLogo (int width, int height)
{
    const auto path = wordmarkPath();
    const auto bounds = path.getBounds();

    // Cap height and margins chosen so the glow fits and the letters still fill the header box.
    const auto capHeight = std::min ((float) height * 0.74f, (float) width * 0.975f / bounds.getWidth());
    const auto left = capHeight * 0.12f;
    const auto top = ((float) height - capHeight) * 0.5f;
    const auto transform = juce::AffineTransform::scale (capHeight).translated (left, top);
    const auto mask = maskOf (path, transform, width, height);

    const auto radius = [capHeight] (float fraction) { return std::max (1, (int) std::lround (capHeight * fraction)); };
    const auto bevel = blurred (mask, radius (0.035f));
    const auto halo = blurred (mask, radius (0.065f));
    const auto outline = blurred (mask, radius (0.012f));
    const auto bevelScale = (float) radius (0.035f) * 1.6f;

    const auto light = juce::Point<float> (-0.35f, -0.94f);
    const auto highlight = rgb (Palette::cream);
    const auto ink = rgb (Palette::ink);

    juce::Image logo (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (logo, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        // Vertical gold: pale at the top, through amber, to deep amber at the baseline.
        const auto t = clamp01 (((float) y + 0.5f - top) / capHeight);
        auto fill = t < 0.5f ? mix (mix (rgb (Palette::titleGold), rgb (Palette::cream), 0.30f), rgb (Palette::titleGold), smoothstep (0.0f, 0.5f, t))
                             : mix (rgb (Palette::amber), rgb (Palette::amberDeep) * 0.74f, smoothstep (0.5f, 1.0f, t));
        // A faint metallic horizon just above the middle.
        fill = fill * (1.0f - 0.10f * smoothstep (0.46f, 0.54f, t) * (1.0f - smoothstep (0.54f, 0.85f, t)));

        for (int x = 0; x < width; ++x)
        {
            const auto m = mask.at (x, y);
            const auto gx = (bevel.at (x + 1, y) - bevel.at (x - 1, y)) * 0.5f * bevelScale;
            const auto gy = (bevel.at (x, y + 1) - bevel.at (x, y - 1)) * 0.5f * bevelScale;
            // The outward slope of the bevel faces the light on the top-left edges.
            const auto facing = -(gx * light.x + gy * light.y);
            const auto lit = clamp01 (facing);
            const auto shade = clamp01 (-facing);

            auto c = fill * (1.0f - 0.42f * shade) + highlight * (0.55f * lit);
            const Rgba letters = premultiplied (c, m);

            const auto edge = clamp01 (outline.at (x, y) * 2.2f) * 0.85f;
            const Rgba rim = premultiplied (ink, edge);
            const Rgba glow = premultiplied (rgb (Palette::amberGlow), 0.34f * halo.at (x, y));

            setPixel (data, x, y, over (letters, over (rim, glow)));
        }
    }

    return logo;
}

juce::Image drawIcon (int size)
{
    const auto s = (float) size;
    juce::Image icon (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    const auto tile = juce::Rectangle<float> (0.0f, 0.0f, s, s).reduced (s * 0.06f);
    const auto centre = tile.getCentre();

    {
        juce::Graphics g (icon);
        juce::Path tilePath;
        tilePath.addRoundedRectangle (tile, s * 0.19f);

        juce::DropShadow (juce::Colours::black.withAlpha (0.7f), juce::roundToInt (s * 0.035f), { 0, juce::roundToInt (s * 0.012f) }).drawForPath (g, tilePath);

        g.setGradientFill (juce::ColourGradient (Palette::panelRaised, tile.getX(), tile.getY(), Palette::background, tile.getX(), tile.getBottom(), false));
        g.fillPath (tilePath);

        // Warm light pooled behind the knob.
        g.setGradientFill (juce::ColourGradient (Palette::amberGlow.withAlpha (0.12f), centre.x, centre.y, Palette::amberGlow.withAlpha (0.0f), centre.x + s * 0.42f, centre.y, true));
        g.fillPath (tilePath);

        juce::Path border;
        border.addRoundedRectangle (tile.reduced (s * 0.006f), s * 0.184f);
        g.setGradientFill (juce::ColourGradient (Palette::bronze.brighter (0.25f), tile.getX(), tile.getY(), Palette::bronze.darker (0.6f).withAlpha (0.6f), tile.getX(), tile.getBottom(), false));
        g.strokePath (border, juce::PathStrokeType (s * 0.010f));
    }

    // The value ring as the editor draws it, set at about three quarters; drawn per pixel with
    // round ends so no trigonometry from the library is involved.
    constexpr float value = 0.72f;
    const auto start = 1.2f * pi;
    const auto span = 1.6f * pi;
    const auto end = start + span * value;
    const auto ringRadius = s * 0.305f;
    const auto halfWidth = s * 0.018f;

    const auto distanceToArc = [&] (float u, float v, float r, float theta, float arcSpan)
    {
        auto offset = theta - start;
        offset -= 2.0f * pi * std::floor (offset / (2.0f * pi));

        if (offset <= arcSpan)
            return std::abs (r - ringRadius);

        const auto endDistance = [&] (float angle)
        {
            const auto ex = u - ringRadius * portable::sin (angle);
            const auto ey = v + ringRadius * portable::cos (angle);
            return std::sqrt (ex * ex + ey * ey);
        };
        return std::min (endDistance (start), endDistance (start + arcSpan));
    };

    {
        const juce::Image::BitmapData data (icon, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const auto u = (float) x + 0.5f - centre.x;
                const auto v = (float) y + 0.5f - centre.y;
                const auto r = std::sqrt (u * u + v * v);

                if (std::abs (r - ringRadius) > s * 0.12f)
                    continue;

                const auto theta = portable::atan2 (u, -v);
                const auto track = inside (halfWidth, distanceToArc (u, v, r, theta, span), 1.0f);
                const auto d = distanceToArc (u, v, r, theta, span * value);
                const auto glowWidth = s * 0.045f;
                const auto glow = 0.55f * portable::exp (-(d * d) / (glowWidth * glowWidth));
                const auto along = clamp01 ((theta - start - 2.0f * pi * std::floor ((theta - start) / (2.0f * pi))) / (span * value));
                const auto arcColour = mix (rgb (Palette::amberDeep), rgb (Palette::amber), along);

                const auto pixel = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
                const Rgba below { pixel->getRed() / 255.0f, pixel->getGreen() / 255.0f, pixel->getBlue() / 255.0f, pixel->getAlpha() / 255.0f };
                auto result = over (premultiplied (rgb (Palette::ink), track), below);
                result = over (premultiplied (rgb (Palette::amberGlow), glow * (1.0f - track) * below.a), result);
                result = over (premultiplied (arcColour, inside (halfWidth, d, 1.0f)), result);
                *pixel = toPixel (result);
            }
        }
    }

    const auto knobSize = juce::roundToInt (s * 0.54f);
    const auto knobImage = drawKnob (knobSize, end);
    juce::Graphics g (icon);
    g.drawImageAt (knobImage, juce::roundToInt (centre.x) - knobSize / 2, juce::roundToInt (centre.y) - knobSize / 2);
    return icon;
}

bool writeAll (const juce::File& folder)
{
    if (! folder.createDirectory().wasOk())
        return false;

    const auto save = [&folder] (const juce::Image& image, const char* name)
    {
        juce::PNGImageFormat png;
        juce::MemoryOutputStream bytes;
        if (! png.writeImageToStream (image, bytes))
            return false;
        const auto file = folder.getChildFile (name);
        juce::MemoryBlock existing;
        // Leave an unchanged file untouched, so the embedding step does not run again.
        if (file.loadFileAsData (existing) && existing == bytes.getMemoryBlock())
            return true;
        return file.replaceWithData (bytes.getData(), bytes.getDataSize());
    };

    return save (drawKnobFilmstrip (300), "knob_large.png") && save (drawKnobFilmstrip (180), "knob_small.png")
           && save (drawLogo (1343, 248), "karvo-logo.png") && save (drawLogo (650, 120), "karvo-logo-120.png")
           && save (drawIcon (256), "icon.png");
}
} // namespace artwork
