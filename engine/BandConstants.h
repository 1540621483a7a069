#pragma once

#include <array>

namespace tarvock
{

constexpr int numBands = 16;
constexpr int numCrossovers = numBands - 1;

/** Crossover frequencies in Hz, between band k and band k + 1. */
constexpr std::array<float, numCrossovers> crossoverFrequencies { 70.0f, 100.0f, 150.0f, 225.0f, 340.0f,
                                                                  490.0f, 680.0f, 1000.0f, 1500.0f, 2200.0f,
                                                                  3000.0f, 4000.0f, 5500.0f, 8000.0f, 13000.0f };

/** Per-band compressor ratio: the low bands are squeezed harder than the airy top. */
constexpr std::array<float, numBands> bandRatios { 4.2f, 4.5f, 4.5f, 4.5f, 4.45f, 4.4f, 4.35f, 4.3f,
                                                   4.2f, 4.0f, 3.7f, 3.3f, 2.8f, 2.3f, 1.8f, 1.4f };

/** Per-band time constant in ms: slower where the waveform periods are long. */
constexpr std::array<float, numBands> bandTimesMs { 60.0f, 55.0f, 52.0f, 46.0f, 40.0f, 36.0f, 32.0f, 28.0f,
                                                    25.0f, 21.0f, 18.0f, 16.0f, 14.0f, 12.0f, 9.5f, 7.0f };

} // namespace tarvock
