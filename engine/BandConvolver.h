#pragma once

#include "engine/BandConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace tarvock
{

/** Sixteen zero-latency convolvers, one mono response per band, applied to every channel.

    Uniformly partitioned overlap-save in the frequency domain. All bands read the same input, so each
    channel's input is transformed once per step and shared; each band then needs one multiply-add per
    non-zero partition and one inverse transform. The current, partly filled input partition is
    transformed on every call, so output is available for every sample as soon as it comes in: no
    added latency for any call size. The contribution of the older partitions is accumulated once,
    when a partition completes.

    Threads: prepare, loadResponses and the destructor allocate and make transform plans; call them
    while audio is stopped. process and reset never allocate, lock or wait. */
class BandConvolver
{
public:
    BandConvolver();
    ~BandConvolver();

    BandConvolver (const BandConvolver&) = delete;
    BandConvolver& operator= (const BandConvolver&) = delete;

    /** Sizes the partitions from the block size and allocates every buffer. Responses loaded before
        are kept (re-partitioned for the new size); history is cleared. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Partitions and transforms the responses. They apply from the next processed sample, to a cleared
        history, so nothing of an earlier response leaks into the output. */
    void loadResponses (const std::array<std::vector<float>, numBands>& responses);

    /** Clears the input and overlap history, keeps the responses. */
    void reset();

    /** Writes band b's output for channels [0, numChannels) and samples [0, numSamples) into
        bandOutputs[b]. Any numSamples (0, 1, more than prepared) works; the channel and sample counts are
        clipped to what the prepared state and the buffers hold. Unprepared or without responses, the
        band outputs are silent. */
    void process (const juce::AudioBuffer<float>& input, std::array<juce::AudioBuffer<float>, numBands>& bandOutputs,
                  int numChannels, int numSamples);

    /** Always 0: every call's output includes the response to that call's own input. */
    int getLatency() const { return 0; }

    /** Samples per partition chosen in prepare (0 before). */
    int getPartitionSize() const { return partitionSize; }

    /** Smallest and largest partition. Every call costs one inverse transform per band of twice the
        partition, so tiny partitions make many small transforms per host block; above 1024 large host
        blocks gain nothing more (measured with the crossover at 44.1 kHz) while small calls on a host
        that announced a large block get slower. */
    static constexpr int minimumPartitionSize = 64;
    static constexpr int maximumPartitionSize = 1024;

    /** Partition size for a host block size: the block rounded up to a power of two, so that
        power-of-two host blocks take exactly one step per call. */
    static int choosePartitionSize (int maximumBlockSize);

private:
    struct Plans;
    struct FftwFree
    {
        void operator() (void* p) const;
    };
    using RealBuffer = std::unique_ptr<float[], FftwFree>;

    struct BandResponse
    {
        RealBuffer spectra; // numPartitions x spectrumStride interleaved complex, pre-scaled by 1 / fftSize
        int numPartitions = 0;
        bool firstPartitionActive = false;
        std::vector<int> tailPartitions; // non-zero partitions beyond the first
    };

    struct ChannelState
    {
        RealBuffer frame;        // previous partition, then the current one filling up
        RealBuffer history;      // ring of past input spectra, newest at historyHead
        RealBuffer bandTails;    // per band: accumulated spectrum (first partition active) or time-domain tail
        int historyHead = 0;
        int position = 0;        // samples of the current partition filled so far
    };

    void rebuild();
    void completePartition (ChannelState& state);
    void processChannel (ChannelState& state, const float* input, std::array<juce::AudioBuffer<float>, numBands>& bandOutputs,
                         int channel, int numSamples);
    static RealBuffer allocateReal (size_t numFloats);
    float* spectrumAt (ChannelState& state, int slot) const;
    float* bandTail (ChannelState& state, int band) const;
    void multiplyAdd (float* accumulator, const float* a, const float* b) const;
    void forwardTransform (float* timeIn, float* spectrumOut) const;
    void inverseTransform() const; // scratchSpectrum -> scratchTime

    std::unique_ptr<Plans> plans;
    std::array<std::vector<float>, numBands> timeResponses;
    std::array<BandResponse, numBands> bands;
    std::vector<ChannelState> channels;
    RealBuffer scratchSpectrum, scratchTime;

    int partitionSize = 0, fftSize = 0, numBins = 0, spectrumStride = 0, bandTailStride = 0;
    int numHistorySlots = 1, numChannelsPrepared = 0;
    bool anyFirstPartitionActive = false;
    bool prepared = false;
};

} // namespace tarvock
