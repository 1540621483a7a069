#pragma once

#include "engine/DspMath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// Small helpers several test files share.

namespace tarvock::testing
{

/** Relative RMS error of `actual` against `expected` in dB, over samples [start, end) of every
    channel of `expected` (end < 0: to the end). */
inline double relativeErrorDb (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected,
                               int start = 0, int end = -1)
{
    if (end < 0)
        end = expected.getNumSamples();

    double error = 0.0, energy = 0.0;

    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
        {
            const double e = expected.getSample (ch, i);
            const double d = (double) actual.getSample (ch, i) - e;
            error += d * d;
            energy += e * e;
        }

    return 10.0 * std::log10 (std::max (error, 1.0e-30) / std::max (energy, 1.0e-30));
}

/** Every parameter of the processor that has a range, in the processor's order. */
inline std::vector<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            result.push_back (ranged);

    return result;
}

/** What the renderer does with a file: the processor prepared for it, then the whole signal in
    blocks of the given size, the last one short. Returns the output. */
inline juce::AudioBuffer<float> renderInBlocks (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                                double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                       juce::jmin (blockSize, output.getNumSamples() - start));
        processor.processBlock (view, midi);
    }
    return output;
}

/** A music-like stereo signal: a bass tone, a chord and a noisy percussive pulse twice a second,
    fixed by its seed. It moves every follower the way real material does. */
inline juce::AudioBuffer<float> musicLikeSignal (int samples, double sampleRate, unsigned seed = 7)
{
    juce::AudioBuffer<float> music (2, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int i = 0; i < samples; ++i)
    {
        const double t = i / sampleRate;
        const double beat = std::fmod (t, 0.5);
        const double env = std::exp (-beat * 18.0);
        const float v = (float) (0.3 * std::sin (twoPi * 55.0 * t) + 0.1 * (std::sin (twoPi * 440.0 * t) + std::sin (twoPi * 554.4 * t) + std::sin (twoPi * 659.3 * t))
                                 + 0.3 * env * dist (rng));
        music.setSample (0, i, v);
        music.setSample (1, i, 0.9f * v);
    }

    return music;
}

/** A drum loop with a bass line: kick, snare and hats over plucked bass notes, every hit decaying
    and the whole loop swelling and falling, fixed by its seed. Nothing in it is steady, so any
    change of compression or saturation changes what comes out. */
inline juce::AudioBuffer<float> drumLoopSignal (int samples, double sampleRate, unsigned seed = 3)
{
    juce::AudioBuffer<float> loop (2, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    constexpr double beat = 0.5;
    constexpr double bassNotes[] { 55.0, 55.0, 65.4, 49.0 };
    float previousNoise = 0.0f;

    for (int i = 0; i < samples; ++i)
    {
        const double t = i / sampleRate;
        const auto beatIndex = (int) (t / beat);
        const double inBeat = std::fmod (t, beat), inHalf = std::fmod (t, beat * 0.5);
        const double swell = 0.6 + 0.4 * std::sin (twoPi * t / 7.0);

        const float noise = dist (rng);
        const float hiss = noise - previousNoise;   // a crude high pass for the hats
        previousNoise = noise;

        const double kick = std::sin (twoPi * (50.0 + 80.0 * std::exp (-inBeat * 30.0)) * inBeat) * std::exp (-inBeat * 9.0);
        const double snare = (beatIndex % 2 == 1) ? noise * std::exp (-inBeat * 14.0) : 0.0;
        const double hats = 0.25 * hiss * std::exp (-inHalf * 60.0);
        const double bass = std::sin (twoPi * bassNotes[(beatIndex / 2) % 4] * t) * std::exp (-inBeat * 3.0);
        const double chord = (std::sin (twoPi * 392.0 * t) + std::sin (twoPi * 493.9 * t)) * std::exp (-std::fmod (t, 4 * beat) * 1.2);

        const double mid = swell * (0.45 * kick + 0.3 * snare + 0.3 * bass + 0.06 * chord) + hats;
        const double side = 0.15 * hats + 0.04 * chord * swell;
        loop.setSample (0, i, (float) (mid + side));
        loop.setSample (1, i, (float) (mid - side));
    }

    return loop;
}

/** How far the output loudness may stand from the input's once the followers have settled. */
constexpr float loudnessToleranceLU = 1.0f;

} // namespace tarvock::testing
