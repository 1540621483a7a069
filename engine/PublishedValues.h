#pragma once

#include "engine/BandConstants.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvock
{

constexpr int historyLength = 120;

/** Values the audio thread publishes for the editor. Every field is a lock-free 32-bit atomic:
    the audio thread stores with relaxed ordering and never waits; the message thread may see a
    value one block old, but never a torn one. */
struct PublishedValues
{
    PublishedValues()
    {
        for (auto& ring : bandHistory)
            for (auto& v : ring)
                v.store (0.0f, std::memory_order_relaxed);
        for (auto& g : gateAttenuation)
            g.store (0.0f, std::memory_order_relaxed);
    }

    std::atomic<float> inputLoudness { -200.0f };
    std::atomic<float> outputLoudness { -200.0f };
    std::atomic<std::int32_t> processingEnabled { 1 };
    std::array<std::array<std::atomic<float>, historyLength>, numBands> bandHistory;
    std::atomic<std::int32_t> bandHistoryIndex { 0 };
    std::array<std::atomic<float>, numBands> gateAttenuation;

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<std::int32_t>::is_always_lock_free);
};

} // namespace tarvock
