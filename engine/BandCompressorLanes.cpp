/*
 * Runs the per-sample peak follower and detector recurrences of several BandCompressors side by
 * side, one channel per vector lane. runDetectorLanes and followPeakLanes gather each compressor's
 * channels into a lane list of at most 64 entries, each holding pointers into that compressor's
 * block buffers and ChannelState plus the constants derived from its settings. A compressor whose
 * block differs in sample count from the first block, or whose channels no longer fit, runs its
 * own scalar method instead. The list is then handed out in groups of one or two chains of 4 or 8
 * lanes; each chain loads its lanes' state into vectors, steps through every sample and writes the
 * state back. Without lane support both functions call the scalar method on each compressor in
 * turn.
 */
#include "engine/BandCompressor.h"
#include "engine/Lanes.h"

#include <algorithm>
#include <array>

// The detector recurrence of one channel is a chain of dependent steps: one band on its own
// waits on that chain for every sample. Bands and channels are independent of each other, so
// here several of them run side by side, one per vector lane (see Lanes.h).

namespace tarvock
{

namespace
{
    /** Where one lane reads and writes, and the constants it runs with. */
    struct Lane
    {
        // Read as the detector level at sample i, then overwritten in place with reduction plus
        // gate, so finishBlock() later reads the dB to apply from the same buffer.
        float* levels;              // the detector in dB, overwritten with the dB to apply
        const float* peaks;
        const float* delayedPeaks;
        // Only hold, reference, reduction and gate are loaded and stored through this pointer; the
        // peak is carried by PeakLane.
        BandCompressor::ChannelState* state;
        // As filled in runDetectorLanes: cS is the tracker smoothing, cA and cR the attack and
        // release coefficients, cO the gate opening coefficient and kappa the feedback rate.
        float threshold, slope, secondOffset, thirdOffset, maxReduction, fastDecay, slowDecay, cS, cA, cR, cO, kappa,
              feedbackScale, gateDepth, gateOffset, fastThreshold, trackerFloor;
        bool gateActive;
    };

#if TARVOCK_LANES_AVAILABLE
    using namespace lanes;

    template <typename V, typename M>
    TARVOCK_ALWAYS_INLINE V knee (V u, V slope, V linear)
    {
        // Worked values with a half-width of 2: at u = -2 the result is 0, at u = 0 it is slope ×
        // 4 / 8 = slope / 2, and at u = 2 it is slope × 16 / 8 = 2 × slope, which equals the
        // linear branch slope × u, so the knee joins both sides without a step.
        const V half = V {} + BandCompressor::kneeHalfWidthDb;
        const auto k = u + half;
        const auto quadratic = slope * k * k / (V {} + 4.0f * BandCompressor::kneeHalfWidthDb);
        return select<V, M> ((M) (u < -half), V {}, select<V, M> ((M) (u > half), linear, quadratic));
    }

    /** W lanes of detector state; several chains side by side keep more recurrences in flight. */
    template <typename V, typename M, int W>
    struct Chain
    {
        const Lane* lanes;
        V threshold, slope, secondOffset, thirdOffset, maxReduction, fastDecay, slowDecay, cS, cA, cR, cO, kappa,
          feedbackScale, gateDepth, gateOffset, fastThreshold, trackerFloor;
        V hold, reference, reduction, gate;
        M gateActive;

        TARVOCK_ALWAYS_INLINE void load (const Lane* group)
        {
            lanes = group;

            for (int j = 0; j < W; ++j)
            {
                const auto& lane = group[j];
                threshold[j] = lane.threshold;
                slope[j] = lane.slope;
                secondOffset[j] = lane.secondOffset;
                thirdOffset[j] = lane.thirdOffset;
                maxReduction[j] = lane.maxReduction;
                fastDecay[j] = lane.fastDecay;
                slowDecay[j] = lane.slowDecay;
                cS[j] = lane.cS;
                cA[j] = lane.cA;
                cR[j] = lane.cR;
                cO[j] = lane.cO;
                kappa[j] = lane.kappa;
                feedbackScale[j] = lane.feedbackScale;
                gateDepth[j] = lane.gateDepth;
                gateOffset[j] = lane.gateOffset;
                fastThreshold[j] = lane.fastThreshold;
                trackerFloor[j] = lane.trackerFloor;
                // All bits set make a true mask, so the & with a comparison mask in step() keeps
                // that comparison's result only in lanes whose gate is on.
                gateActive[j] = lane.gateActive ? -1 : 0;
                hold[j] = lane.state->hold;
                reference[j] = lane.state->reference;
                reduction[j] = lane.state->reduction;
                gate[j] = lane.state->gate;
            }
        }

        TARVOCK_ALWAYS_INLINE void step (int i)
        {
            const V carry = V {} + BandCompressor::stageCarryOver;
            const V zero {};
            V x, peak, delayedPeak;

            for (int j = 0; j < W; ++j)
            {
                x[j] = lanes[j].levels[i];
                peak[j] = lanes[j].peaks[i];
                delayedPeak[j] = lanes[j].delayedPeaks[i];
            }

            const auto f = peak - threshold;
            // The hold falls at the fast rate while above the channel's fast threshold and at the
            // slow rate otherwise, never below the floor; any new value f at or above the hold
            // replaces it at once.
            const auto decayed = maxOf<V, M> (hold - select<V, M> ((M) (hold > fastThreshold), fastDecay, slowDecay), trackerFloor);
            hold = select<V, M> ((M) (f >= hold), f, decayed);
            reference += (hold - reference) * cS;

            // gateOffset is amount minus gate threshold, so the gate closes when the level is more
            // than gateThresholdDb below the tracked threshold, i.e. below (reference + amount) -
            // gateThresholdDb.
            const auto closing = gateActive & (M) (x < reference + gateOffset);
            // While closing, gate moves toward gateDepth at the attack rate; otherwise it decays
            // toward 0 at the opening rate.
            gate = select<V, M> (closing, gate + (gateDepth - gate) * cA, gate - gate * cO);

            const auto d = delayedPeak - reference;
            const auto a1 = knee<V, M> (d, slope, slope * d);
            const auto u2 = d - carry * a1 - secondOffset;
            const auto a2 = knee<V, M> (u2, slope, slope * u2);
            const auto u3 = d - carry * (a1 + a2) - thirdOffset;
            // The third stage's linear branch is slope × d rather than slope × u3, so past its
            // knee it adds the full overshoot again.
            const auto a3 = knee<V, M> (u3, slope, slope * d);
            const auto target = a1 + a2 + a3;
            // Attack coefficient while the target rises above the current reduction, release
            // otherwise.
            reduction += (target - reduction) * select<V, M> ((M) (target > reduction), cA, cR);

            const auto over = (M) (reduction > maxReduction);
            // Worked example: amount 20 dB and ratio 4 give slope 0.75 and maxReduction 15; with
            // kappa 0.05 and reduction 17, excess is 0.1, so the reference rises by 0.1 / 0.75 ≈
            // 0.133 and the reduction drops to 16.9.
            const auto excess = (reduction - maxReduction) * kappa;
            reference = select<V, M> (over, reference + excess * feedbackScale, reference);
            // The excess is taken back from the reduction, floored at 0, while the reference rise
            // above lowers the next samples' d.
            reduction = select<V, M> (over, maxOf<V, M> (zero, reduction - excess), reduction);

            const auto out = reduction + gate;

            for (int j = 0; j < W; ++j)
                lanes[j].levels[i] = out[j];
        }

        TARVOCK_ALWAYS_INLINE void store()
        {
            for (int j = 0; j < W; ++j)
            {
                lanes[j].state->hold = hold[j];
                lanes[j].state->reference = reference[j];
                lanes[j].state->reduction = reduction[j];
                lanes[j].state->gate = gate[j];
            }
        }
    };

    template <int G>
    void runFourLanes (const Lane* group, int numSamples) noexcept
    {
        // G chains of four lanes each, so one group covers 4 × G lanes.
        runChains<Chain, Float4, Int4, 4, G> (group, numSamples);
    }

   #if TARVOCK_VECTOR_MATH_AVX2
    // AVX2 without FMA: the compiler must not fuse a multiply and an add the scalar code rounds
    // separately.
    template <int G>
    __attribute__ ((target ("avx2"))) void runEightLanes (const Lane* group, int numSamples) noexcept
    {
        runChains<Chain, Float8, Int8, 8, G> (group, numSamples);
    }
   #endif

    struct PeakLane
    {
        const float* levels;
        float* peaks;
        float* state;
    };

    template <typename V, typename M, int W>
    struct PeakChain
    {
        const PeakLane* lanes;
        V peak;

        TARVOCK_ALWAYS_INLINE void load (const PeakLane* group)
        {
            lanes = group;

            for (int j = 0; j < W; ++j)
                peak[j] = *group[j].state;
        }

        TARVOCK_ALWAYS_INLINE void step (int i)
        {
            V level;

            for (int j = 0; j < W; ++j)
                level[j] = lanes[j].levels[i];

            // At 0.01 dB per sample the peak falls by 441 dB per second at 44.1 kHz, far faster
            // than the hold tracker.
            peak = select<V, M> ((M) (level >= peak), level, peak - BandCompressor::peakDecayDbPerSample);
            // The silenceDb floor keeps the peak from falling without bound during silence.
            peak = maxOf<V, M> (peak, V {} + silenceDb);

            for (int j = 0; j < W; ++j)
                lanes[j].peaks[i] = peak[j];
        }

        TARVOCK_ALWAYS_INLINE void store()
        {
            // Only the peak is written back; the per-sample values stay in the peaks buffer for
            // delayPeaks() and the detector.
            for (int j = 0; j < W; ++j)
                *lanes[j].state = peak[j];
        }
    };

    template <int G>
    void runFourPeakLanes (const PeakLane* group, int numSamples) noexcept
    {
        runChains<PeakChain, Float4, Int4, 4, G> (group, numSamples);
    }

   #if TARVOCK_VECTOR_MATH_AVX2
    template <int G>
    __attribute__ ((target ("avx2"))) void runEightPeakLanes (const PeakLane* group, int numSamples) noexcept
    {
        runChains<PeakChain, Float8, Int8, 8, G> (group, numSamples);
    }
   #endif
#endif
}

void BandCompressor::runDetectorLanes (BandCompressor* const* compressors, const Block* blocks, int count) noexcept
{
#if TARVOCK_LANES_AVAILABLE
    // Fixed capacity keeps the audio thread free of allocation; channels beyond it go through the
    // scalar path.
    constexpr int maxLanes = 64;
    std::array<Lane, maxLanes> laneList;
    int numLanes = 0;
    // The first block sets the shared sample count that all lanes step through together.
    const auto numSamples = count > 0 ? blocks[0].numSamples : 0;

    for (int c = 0; c < count; ++c)
    {
        auto& comp = *compressors[c];
        const auto block = blocks[c];

        // Anything that does not fit the shared shape runs on its own.
        if (block.numSamples != numSamples || numLanes + block.numChannels > maxLanes)
        {
            // Fallback compressors are processed here, during gathering, before any grouped lanes
            // run; their results do not depend on the others.
            comp.runDetectors (block);
            continue;
        }

        // Ratio 4 gives slope 0.75; ratio 1 gives 0, so no stage reduces anything.
        const auto slope = 1.0f - 1.0f / comp.ratio;

        for (int ch = 0; ch < block.numChannels; ++ch)
        {
            const auto& constants = constantsFor (ch);
            laneList[(size_t) numLanes++] = Lane {
                comp.detector.getWritePointer (ch),
                comp.peaks.getReadPointer (ch),
                comp.delayedPeaks.getReadPointer (ch),
                &comp.state[(size_t) ch],
                comp.amountDb,
                slope,
                secondStageOffsetDb * comp.amountFraction,
                thirdStageOffsetDb * comp.amountFraction,
                std::max (0.0f, slope * comp.amountDb),
                fastTrackerDecayFactor * comp.trackerDecay,
                comp.trackerDecay,
                comp.trackerSmoothing,
                comp.attack,
                comp.release,
                comp.gateOpening,
                comp.feedbackRate,
                slope > minimumFeedbackSlope ? 1.0f / slope : flatSlopeFeedbackGain,
                comp.gateDepthDb,
                comp.amountDb - comp.gateThresholdDb,
                constants.fastThresholdDb,
                constants.trackerFloorDb,
                comp.gateOn
            };
        }
    }

    // Fallback compressors have already run by this point, so returning here skips only the
    // grouped work.
    if (numLanes == 0 || numSamples <= 0)
        return;

    // Two chains per call when there are enough lanes: the recurrence is a chain of dependent
    // steps, and two independent ones overlap.
    const auto laneWidth = width();
    // One chain when every lane fits one vector; two once there are more lanes than one vector
    // holds.
    const auto chains = numLanes > laneWidth ? 2 : 1;
    inGroups (laneList.data(), numLanes, laneWidth * chains, [numSamples, laneWidth, chains] (const Lane* group)
    {
        (void) laneWidth;
       #if TARVOCK_VECTOR_MATH_AVX2
        // Eight-lane width picks the AVX2 variant; otherwise the four-lane one runs.
        if (laneWidth == 8)
            return chains == 2 ? runEightLanes<2> (group, numSamples) : runEightLanes<1> (group, numSamples);
       #endif
        return chains == 2 ? runFourLanes<2> (group, numSamples) : runFourLanes<1> (group, numSamples);
    });
#else
    // Same results, one compressor at a time.
    for (int c = 0; c < count; ++c)
        compressors[c]->runDetectors (blocks[c]);
#endif
}

void BandCompressor::followPeakLanes (BandCompressor* const* compressors, const Block* blocks, int count) noexcept
{
#if TARVOCK_LANES_AVAILABLE
    constexpr int maxLanes = 64;
    std::array<PeakLane, maxLanes> laneList;
    int numLanes = 0;
    const auto numSamples = count > 0 ? blocks[0].numSamples : 0;

    for (int c = 0; c < count; ++c)
    {
        auto& comp = *compressors[c];
        const auto block = blocks[c];

        // The same fit rules as runDetectorLanes decide which compressors follow their peaks on
        // their own.
        if (block.numSamples != numSamples || numLanes + block.numChannels > maxLanes)
        {
            comp.followPeaks (block);
            continue;
        }

        // Each lane reads the detector levels written by measureLevels() and writes this channel's
        // peak follower; its state is the channel's stored peak.
        for (int ch = 0; ch < block.numChannels; ++ch)
            laneList[(size_t) numLanes++] = { comp.detector.getReadPointer (ch), comp.peaks.getWritePointer (ch),
                                              &comp.state[(size_t) ch].peak };
    }

    if (numLanes == 0 || numSamples <= 0)
        return;

    const auto laneWidth = width();
    // Chain count and grouping follow the same rule as in runDetectorLanes.
    const auto chains = numLanes > laneWidth ? 2 : 1;
    inGroups (laneList.data(), numLanes, laneWidth * chains, [numSamples, laneWidth, chains] (const PeakLane* group)
    {
        (void) laneWidth;
       #if TARVOCK_VECTOR_MATH_AVX2
        if (laneWidth == 8)
            return chains == 2 ? runEightPeakLanes<2> (group, numSamples) : runEightPeakLanes<1> (group, numSamples);
       #endif
        return chains == 2 ? runFourPeakLanes<2> (group, numSamples) : runFourPeakLanes<1> (group, numSamples);
    });
#else
    // Without lane support each compressor follows its peaks in turn.
    for (int c = 0; c < count; ++c)
        compressors[c]->followPeaks (blocks[c]);
#endif
}

} // namespace tarvock
