#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// tanh in float from plain arithmetic: within 5 ulp of the C library's tanhf, about twice as fast,
// and the same bits on every machine and C library.
inline float softClip (float x) noexcept
{
    const float magnitude = std::fabs (x);

    if (magnitude < 0.5f)
    {
        // Pade [7/6] from tanh's continued fraction; its error here is far below float precision.
        const float x2 = x * x;
        return x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2)))
               / (135135.0f + x2 * (62370.0f + x2 * (3150.0f + x2 * 28.0f)));
    }

    // From here on tanh rounds to exactly 1 in float; NaN passes through as it does for tanhf.
    if (! (magnitude < 9.1f))
        return magnitude >= 9.1f ? std::copysign (1.0f, x) : x;

    // tanh (a) = 1 - 2 / (e^(2a) + 1), with e^(2a) = 2^n * 2^f and 2^f from its Taylor series.
    const float t = 2.0f * magnitude * 1.44269504088896341f;
    const int n = (int) t;
    const float g = (t - (float) n) * 0.693147180559945309f;
    const float powerOfFraction = 1.0f + g * (1.0f + g * (0.5f + g * (1.0f / 6.0f + g * (1.0f / 24.0f + g * (1.0f / 120.0f
                                  + g * (1.0f / 720.0f + g * (1.0f / 5040.0f + g * (1.0f / 40320.0f))))))));
    const float powerOfInteger = std::bit_cast<float> ((uint32_t) (n + 127) << 23);
    return std::copysign (1.0f - 2.0f / (powerOfFraction * powerOfInteger + 1.0f), x);
}

#if defined(__SSE2__)
// softClip on four floats at once: both branches computed with the same operations in the same
// order, then blended, so every lane has exactly softClip's bits.
inline __m128 softClip4 (__m128 x) noexcept
{
    const auto constant = [] (float c) { return _mm_set1_ps (c); };
    const auto add = [] (__m128 a, __m128 b) { return _mm_add_ps (a, b); };
    const auto mul = [] (__m128 a, __m128 b) { return _mm_mul_ps (a, b); };
    const auto select = [] (__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no)); };

    const __m128 signBit = constant (-0.0f);
    const __m128 sign = _mm_and_ps (signBit, x);
    const __m128 magnitude = _mm_andnot_ps (signBit, x);

    const __m128 x2 = mul (x, x);
    const __m128 numerator = mul (x, add (constant (135135.0f), mul (x2, add (constant (17325.0f), mul (x2, add (constant (378.0f), x2))))));
    const __m128 denominator = add (constant (135135.0f), mul (x2, add (constant (62370.0f), mul (x2, add (constant (3150.0f), mul (x2, constant (28.0f)))))));
    const __m128 pade = _mm_div_ps (numerator, denominator);

    const __m128 t = mul (mul (constant (2.0f), magnitude), constant (1.44269504088896341f));
    const __m128i n = _mm_cvttps_epi32 (t);
    const __m128 g = mul (_mm_sub_ps (t, _mm_cvtepi32_ps (n)), constant (0.693147180559945309f));
    __m128 powerOfFraction = add (constant (1.0f / 5040.0f), mul (g, constant (1.0f / 40320.0f)));
    for (const float c : { 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f })
        powerOfFraction = add (constant (c), mul (g, powerOfFraction));
    const __m128 powerOfInteger = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
    const __m128 curve = _mm_sub_ps (constant (1.0f), _mm_div_ps (constant (2.0f), add (mul (powerOfFraction, powerOfInteger), constant (1.0f))));

    __m128 result = select (_mm_cmplt_ps (magnitude, constant (0.5f)), pade, _mm_or_ps (curve, sign));
    result = select (_mm_cmpge_ps (magnitude, constant (9.1f)), _mm_or_ps (constant (1.0f), sign), result);
    return select (_mm_cmpunord_ps (x, x), x, result);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KARVO_SOFT_CLIP_AVX2 1

// softClip4 on eight floats: the same operations, twice as wide, for processors that have AVX2.
__attribute__ ((target ("avx2"))) inline __m256 softClip8 (__m256 x) noexcept
{
    #define KARVO_C(value) _mm256_set1_ps (value)
    #define KARVO_SELECT(mask, yes, no) _mm256_or_ps (_mm256_and_ps (mask, yes), _mm256_andnot_ps (mask, no))

    const __m256 signBit = KARVO_C (-0.0f);
    const __m256 sign = _mm256_and_ps (signBit, x);
    const __m256 magnitude = _mm256_andnot_ps (signBit, x);

    const __m256 x2 = _mm256_mul_ps (x, x);
    const __m256 numerator = _mm256_mul_ps (x, _mm256_add_ps (KARVO_C (135135.0f), _mm256_mul_ps (x2, _mm256_add_ps (KARVO_C (17325.0f), _mm256_mul_ps (x2, _mm256_add_ps (KARVO_C (378.0f), x2))))));
    const __m256 denominator = _mm256_add_ps (KARVO_C (135135.0f), _mm256_mul_ps (x2, _mm256_add_ps (KARVO_C (62370.0f), _mm256_mul_ps (x2, _mm256_add_ps (KARVO_C (3150.0f), _mm256_mul_ps (x2, KARVO_C (28.0f)))))));
    const __m256 pade = _mm256_div_ps (numerator, denominator);

    const __m256 t = _mm256_mul_ps (_mm256_mul_ps (KARVO_C (2.0f), magnitude), KARVO_C (1.44269504088896341f));
    const __m256i n = _mm256_cvttps_epi32 (t);
    const __m256 g = _mm256_mul_ps (_mm256_sub_ps (t, _mm256_cvtepi32_ps (n)), KARVO_C (0.693147180559945309f));
    __m256 powerOfFraction = _mm256_add_ps (KARVO_C (1.0f / 5040.0f), _mm256_mul_ps (g, KARVO_C (1.0f / 40320.0f)));
    for (const float c : { 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f })
        powerOfFraction = _mm256_add_ps (KARVO_C (c), _mm256_mul_ps (g, powerOfFraction));
    const __m256 powerOfInteger = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (n, _mm256_set1_epi32 (127)), 23));
    const __m256 curve = _mm256_sub_ps (KARVO_C (1.0f), _mm256_div_ps (KARVO_C (2.0f), _mm256_add_ps (_mm256_mul_ps (powerOfFraction, powerOfInteger), KARVO_C (1.0f))));

    __m256 result = KARVO_SELECT (_mm256_cmp_ps (magnitude, KARVO_C (0.5f), _CMP_LT_OQ), pade, _mm256_or_ps (curve, sign));
    result = KARVO_SELECT (_mm256_cmp_ps (magnitude, KARVO_C (9.1f), _CMP_GE_OQ), _mm256_or_ps (KARVO_C (1.0f), sign), result);
    return KARVO_SELECT (_mm256_cmp_ps (x, x, _CMP_UNORD_Q), x, result);

    #undef KARVO_C
    #undef KARVO_SELECT
}

// Drums spend most of their time below half scale, where softClip is the Pade quotient alone:
// eight such samples skip the exponential branch, whose result they would not use.
__attribute__ ((target ("avx2"))) inline __m256 softClipBelowHalf8 (__m256 x) noexcept
{
    const __m256 x2 = _mm256_mul_ps (x, x);
    const __m256 numerator = _mm256_mul_ps (x, _mm256_add_ps (_mm256_set1_ps (135135.0f), _mm256_mul_ps (x2, _mm256_add_ps (_mm256_set1_ps (17325.0f), _mm256_mul_ps (x2, _mm256_add_ps (_mm256_set1_ps (378.0f), x2))))));
    const __m256 denominator = _mm256_add_ps (_mm256_set1_ps (135135.0f), _mm256_mul_ps (x2, _mm256_add_ps (_mm256_set1_ps (62370.0f), _mm256_mul_ps (x2, _mm256_add_ps (_mm256_set1_ps (3150.0f), _mm256_mul_ps (x2, _mm256_set1_ps (28.0f)))))));
    return _mm256_div_ps (numerator, denominator);
}

__attribute__ ((target ("avx2"))) inline int softClipInPlaceAvx2 (float* data, int numSamples) noexcept
{
    const __m256 magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 half = _mm256_set1_ps (0.5f);
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (data + i);
        // Ordered comparison: a NaN takes the full path, which passes it through.
        const bool belowHalf = _mm256_movemask_ps (_mm256_cmp_ps (_mm256_and_ps (x, magnitudeMask), half, _CMP_LT_OQ)) == 0xff;
        _mm256_storeu_ps (data + i, belowHalf ? softClipBelowHalf8 (x) : softClip8 (x));
    }
    return i;
}

// Decided once before main, so the audio thread never meets a guarded static.
inline const bool cpuHasAvx2 = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}();
#endif

// softClip over a block, in place: the widest form the processor has, then the rest one by one.
// Every form gives softClip's bits.
inline void softClipInPlace (float* data, int numSamples, bool allowAvx2 = true) noexcept
{
    int i = 0;
#if KARVO_SOFT_CLIP_AVX2
    if (allowAvx2 && cpuHasAvx2)
        i = softClipInPlaceAvx2 (data, numSamples);
#else
    (void) allowAvx2;
#endif
#if defined(__SSE2__)
    for (; i + 4 <= numSamples; i += 4)
        _mm_storeu_ps (data + i, softClip4 (_mm_loadu_ps (data + i)));
#endif
    for (; i < numSamples; ++i)
        data[i] = softClip (data[i]);
}
