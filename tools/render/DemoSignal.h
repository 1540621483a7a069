#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvock
{

constexpr double demoSampleRate = 44100.0;
constexpr double demoSeconds = 10.0;
constexpr int demoNumChannels = 2;

/** A deterministic, music-like stereo test signal synthesised in code, so a render needs nothing
    from outside: a kick/snare/hat pattern, a bass line, chords and some noise at 120 BPM, peaking
    at about -1 dBFS. Every call returns the same samples. */
juce::AudioBuffer<float> makeDemoSignal (double sampleRate = demoSampleRate, double seconds = demoSeconds);

} // namespace tarvock
