#include "tools/render/DemoSignal.h"
#include "engine/DspMath.h"

#include <array>
#include <cmath>

namespace tarvock
{

namespace
{
    constexpr double tempoBpm = 120.0;
    constexpr int stepsPerBar = 16;
    constexpr float peakTarget = 0.89f; // about -1 dBFS

    // One bar of sixteenth notes per drum; the pattern repeats every bar.
    constexpr const char* kickPattern  = "x.....x.x.......";
    constexpr const char* snarePattern = "....x.......x..x";
    constexpr const char* hatPattern   = "x.xxx.x.x.xxx.x.";

    // A four-bar progression (Am, F, C, G): bass root and three chord tones as MIDI notes.
    struct Chord
    {
        int bassRoot;
        std::array<int, 3> tones;
    };

    constexpr std::array<Chord, 4> progression { { { 45, { 69, 72, 76 } },
                                                   { 41, { 65, 69, 72 } },
                                                   { 48, { 67, 72, 76 } },
                                                   { 43, { 67, 71, 74 } } } };

    // Bass rhythm per bar: semitone offset from the root per eighth note, or -1 for a rest.
    constexpr std::array<int, 8> bassLine { 0, -1, 0, 12, 0, -1, 7, 10 };

    double noteFrequency (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    /** One-pole low-pass, one per voice and channel. */
    struct Smoother
    {
        double state = 0.0;
        double coefficient = 0.0;

        void setCutoff (double hz, double sampleRate) { coefficient = 1.0 - std::exp (-twoPi * hz / sampleRate); }
        double process (double x) { return state += (x - state) * coefficient; }
    };

    constexpr double noteFadeSeconds = 0.01;

    /** Seconds since the latest hit of a one-bar pattern at or before stepIndex, or -1 if none. */
    double secondsSinceHit (const char* pattern, int stepIndex, double sinceStep, double secondsPerStep)
    {
        for (int back = 0; back < stepsPerBar && back <= stepIndex; ++back)
            if (pattern[(stepIndex - back) % stepsPerBar] == 'x')
                return sinceStep + back * secondsPerStep;

        return -1.0;
    }

    /** Naive sawtooth in -1..1 from a phase in cycles. */
    double saw (double phase) { return 2.0 * (phase - std::floor (phase)) - 1.0; }
}

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    const auto numSamples = juce::jmax (0, (int) std::lround (seconds * sampleRate));
    juce::AudioBuffer<float> buffer (demoNumChannels, numSamples);
    buffer.clear();

    const double samplesPerStep = sampleRate * 60.0 / tempoBpm / 4.0;
    juce::Random random (0x7a5c0de); // fixed seed: the demo is the same on every run

    std::array<Smoother, demoNumChannels> chordFilters, noiseFilters;
    Smoother bassFilter;
    for (auto& f : chordFilters) f.setCutoff (1800.0, sampleRate);
    for (auto& f : noiseFilters) f.setCutoff (3000.0, sampleRate);
    bassFilter.setCutoff (500.0, sampleRate);

    double lastNoise = 0.0;
    double bassPhase = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double step = i / samplesPerStep;
        const int stepIndex = (int) step;
        const int stepInBar = stepIndex % stepsPerBar;
        const double sinceStep = (step - stepIndex) * samplesPerStep / sampleRate; // seconds
        const auto& chord = progression[(size_t) ((stepIndex / stepsPerBar) % (int) progression.size())];
        const double t = i / sampleRate;

        double centre = 0.0;
        std::array<double, demoNumChannels> sides {};

        // Drums ring from their latest hit, however many steps back it was.
        const double secondsPerStep = samplesPerStep / sampleRate;
        const double sinceKick = secondsSinceHit (kickPattern, stepIndex, sinceStep, secondsPerStep);
        const double sinceSnare = secondsSinceHit (snarePattern, stepIndex, sinceStep, secondsPerStep);
        const double sinceHat = secondsSinceHit (hatPattern, stepIndex, sinceStep, secondsPerStep);
        const double noise = random.nextDouble() * 2.0 - 1.0;

        if (sinceKick >= 0.0)
        {
            // Pitch falls from 155 Hz to 45 Hz; the phase is the integral of that sweep.
            const double phase = 45.0 * sinceKick + 110.0 * (1.0 - std::exp (-sinceKick * 30.0)) / 30.0;
            centre += 0.9 * std::sin (twoPi * phase) * std::exp (-sinceKick * 9.0);
        }

        if (sinceSnare >= 0.0)
            centre += 0.45 * noise * std::exp (-sinceSnare * 20.0)
                      + 0.35 * std::sin (twoPi * 185.0 * sinceSnare) * std::exp (-sinceSnare * 30.0);

        if (sinceHat >= 0.0)
        {
            const double bright = noise - lastNoise; // first difference tilts the noise upwards
            const double hat = 0.18 * bright * std::exp (-sinceHat * 70.0);
            sides[0] += hat * 0.4;
            sides[1] += hat;
        }
        lastNoise = noise;

        // Bass: one note per eighth, a filtered saw with a plucked envelope that closes over the
        // last few milliseconds so rests do not click.
        const int eighth = (stepIndex / 2) % (int) bassLine.size();
        const double eighthSeconds = 2.0 * secondsPerStep;
        const double sinceEighth = std::fmod (t, eighthSeconds);
        double bass = 0.0;

        if (bassLine[(size_t) eighth] >= 0)
        {
            bassPhase += noteFrequency (chord.bassRoot + bassLine[(size_t) eighth]) / sampleRate;
            const double gate = juce::jlimit (0.0, 1.0, (eighthSeconds - sinceEighth) / noteFadeSeconds);
            bass = saw (bassPhase) * std::exp (-sinceEighth * 4.0) * gate;
        }

        centre += 0.5 * bassFilter.process (bass);

        // Chords: two slightly detuned saws per tone, one per side, for width.
        for (int ch = 0; ch < demoNumChannels; ++ch)
        {
            const double detune = ch == 0 ? 0.997 : 1.003;
            double pad = 0.0;

            for (auto note : chord.tones)
                pad += saw (noteFrequency (note) * detune * t);

            sides[(size_t) ch] += 0.07 * chordFilters[(size_t) ch].process (pad);
        }

        // Background noise that swells over each bar, decorrelated between the sides.
        const double swell = 0.02 + 0.04 * (stepInBar / (double) stepsPerBar);
        for (int ch = 0; ch < demoNumChannels; ++ch)
            sides[(size_t) ch] += swell * noiseFilters[(size_t) ch].process (random.nextDouble() * 2.0 - 1.0);

        for (int ch = 0; ch < demoNumChannels; ++ch)
            buffer.setSample (ch, i, (float) (centre + sides[(size_t) ch]));
    }

    const auto peak = buffer.getMagnitude (0, numSamples);
    if (peak > 0.0f)
        buffer.applyGain (peakTarget / peak);

    return buffer;
}

} // namespace tarvock
