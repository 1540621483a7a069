#include "engine/BandConvolver.h"
#include "engine/simd/VectorMath.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace tarvock
{

namespace
{
/** FFTW's planner keeps global state: every plan creation and destruction in the process, from any
    instance, goes through this lock. Only prepare and the destructor take it, never the audio thread. */
std::mutex& fftwPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

/** Spectra are stored at strides of whole 64-byte lines, so every slot keeps the alignment the plans
    were made for and FFTW's vector code can run on any of them. */
constexpr int floatsPerAlignedLine = 16;

int roundUpToLine (int numFloats)
{
    return (numFloats + floatsPerAlignedLine - 1) / floatsPerAlignedLine * floatsPerAlignedLine;
}

fftwf_complex* asComplex (float* p)
{
    return reinterpret_cast<fftwf_complex*> (p);
}
} // namespace

struct BandConvolver::Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    Plans (int fftSize, float* time, float* spectrum)
    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        forward = fftwf_plan_dft_r2c_1d (fftSize, time, asComplex (spectrum), FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d (fftSize, asComplex (spectrum), time, FFTW_ESTIMATE);
    }

    ~Plans()
    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
    }
};

void BandConvolver::FftwFree::operator() (void* p) const
{
    fftwf_free (p);
}

BandConvolver::RealBuffer BandConvolver::allocateReal (size_t numFloats)
{
    RealBuffer buffer (fftwf_alloc_real (std::max<size_t> (numFloats, 1)));
    std::fill (buffer.get(), buffer.get() + std::max<size_t> (numFloats, 1), 0.0f);
    return buffer;
}

BandConvolver::BandConvolver() = default;

BandConvolver::~BandConvolver() = default;

int BandConvolver::choosePartitionSize (int maximumBlockSize)
{
    const auto clamped = juce::jlimit (minimumPartitionSize, maximumPartitionSize, maximumBlockSize);
    return juce::nextPowerOfTwo (clamped);
}

void BandConvolver::prepare (double /*sampleRate*/, int maximumBlockSize, int numChannels)
{
    prepared = false;
    plans.reset();

    partitionSize = choosePartitionSize (maximumBlockSize);
    fftSize = 2 * partitionSize;
    numBins = partitionSize + 1;
    spectrumStride = roundUpToLine (2 * numBins);
    // A band's tail holds either an accumulated spectrum or one partition of time-domain output.
    bandTailStride = spectrumStride;
    numChannelsPrepared = std::max (0, numChannels);

    scratchTime = allocateReal ((size_t) fftSize);
    scratchSpectrum = allocateReal ((size_t) spectrumStride);
    plans = std::make_unique<Plans> (fftSize, scratchTime.get(), scratchSpectrum.get());

    prepared = true;
    rebuild();
}

void BandConvolver::loadResponses (const std::array<std::vector<float>, numBands>& responses)
{
    timeResponses = responses;

    if (prepared)
        rebuild();
}

void BandConvolver::rebuild()
{
    const auto gain = 1.0f / (float) fftSize; // FFTW's inverse is unnormalised
    auto longest = 1;
    anyFirstPartitionActive = false;

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& response = timeResponses[b];
        auto& band = bands[b];
        const auto length = (int) response.size();

        band.numPartitions = (length + partitionSize - 1) / partitionSize;
        band.spectra = allocateReal ((size_t) band.numPartitions * (size_t) spectrumStride);
        band.tailPartitions.clear();
        band.tailPartitions.reserve ((size_t) band.numPartitions);
        band.firstPartitionActive = false;

        for (int p = 0; p < band.numPartitions; ++p)
        {
            const auto start = p * partitionSize;
            const auto count = std::min (partitionSize, length - start);
            const auto* taps = response.data() + start;

            // The alignment zeros in front of the upper bands span whole partitions: skip those.
            if (std::all_of (taps, taps + count, [] (float t) { return t == 0.0f; }))
                continue;

            std::fill (scratchTime.get(), scratchTime.get() + fftSize, 0.0f);
            for (int i = 0; i < count; ++i)
                scratchTime[(size_t) i] = taps[i] * gain;

            forwardTransform (scratchTime.get(), band.spectra.get() + (size_t) p * (size_t) spectrumStride);

            if (p == 0)
                band.firstPartitionActive = true;
            else
                band.tailPartitions.push_back (p);

            longest = std::max (longest, p + 1);
        }

        anyFirstPartitionActive = anyFirstPartitionActive || band.firstPartitionActive;
    }

    // Partition p of the output needs the input spectrum from p steps back; the newest completed one is
    // one step back, so one slot less than the longest response suffices.
    numHistorySlots = std::max (1, longest - 1);

    channels.clear();
    channels.resize ((size_t) numChannelsPrepared);
    for (auto& state : channels)
    {
        state.frame = allocateReal ((size_t) fftSize);
        state.history = allocateReal ((size_t) numHistorySlots * (size_t) spectrumStride);
        state.bandTails = allocateReal ((size_t) numBands * (size_t) bandTailStride);
    }

    reset();
}

void BandConvolver::reset()
{
    for (auto& state : channels)
    {
        std::fill (state.frame.get(), state.frame.get() + fftSize, 0.0f);
        std::fill (state.history.get(), state.history.get() + (size_t) numHistorySlots * (size_t) spectrumStride, 0.0f);
        std::fill (state.bandTails.get(), state.bandTails.get() + (size_t) numBands * (size_t) bandTailStride, 0.0f);
        state.historyHead = 0;
        state.position = 0;
    }
}

float* BandConvolver::spectrumAt (ChannelState& state, int slot) const
{
    return state.history.get() + (size_t) (slot % numHistorySlots) * (size_t) spectrumStride;
}

float* BandConvolver::bandTail (ChannelState& state, int band) const
{
    return state.bandTails.get() + (size_t) band * (size_t) bandTailStride;
}

void BandConvolver::forwardTransform (float* timeIn, float* spectrumOut) const
{
    fftwf_execute_dft_r2c (plans->forward, timeIn, asComplex (spectrumOut));
}

void BandConvolver::inverseTransform() const
{
    fftwf_execute_dft_c2r (plans->inverse, asComplex (scratchSpectrum.get()), scratchTime.get());
}

namespace
{
    // Interleaved complex multiply-accumulate, several bins per step. Every lane computes
    // ar br - ai bi and ar bi + ai br with the same roundings as the scalar loop (no fused
    // multiply-adds), so the result does not depend on the processor.
   #if TARVOCK_SIMD_SSE2
    int multiplyAddFour (float* accumulator, const float* a, const float* b, int numFloats) noexcept
    {
        const auto negateReal = _mm_castsi128_ps (_mm_setr_epi32 ((int) 0x80000000, 0, (int) 0x80000000, 0));
        int k = 0;

        for (; k + 4 <= numFloats; k += 4)
        {
            const auto va = _mm_loadu_ps (a + k);
            const auto vb = _mm_loadu_ps (b + k);
            const auto bReal = _mm_shuffle_ps (vb, vb, _MM_SHUFFLE (2, 2, 0, 0));
            const auto bImag = _mm_shuffle_ps (vb, vb, _MM_SHUFFLE (3, 3, 1, 1));
            const auto aSwapped = _mm_shuffle_ps (va, va, _MM_SHUFFLE (2, 3, 0, 1));
            const auto product = _mm_add_ps (_mm_mul_ps (va, bReal), _mm_xor_ps (_mm_mul_ps (aSwapped, bImag), negateReal));
            _mm_storeu_ps (accumulator + k, _mm_add_ps (_mm_loadu_ps (accumulator + k), product));
        }

        return k;
    }
   #endif

   #if TARVOCK_SIMD_AVX2
    __attribute__ ((target ("avx2"))) int multiplyAddEight (float* accumulator, const float* a, const float* b, int numFloats) noexcept
    {
        const auto negateReal = _mm256_castsi256_ps (_mm256_setr_epi32 ((int) 0x80000000, 0, (int) 0x80000000, 0,
                                                                         (int) 0x80000000, 0, (int) 0x80000000, 0));
        int k = 0;

        for (; k + 8 <= numFloats; k += 8)
        {
            const auto va = _mm256_loadu_ps (a + k);
            const auto vb = _mm256_loadu_ps (b + k);
            const auto bReal = _mm256_moveldup_ps (vb);
            const auto bImag = _mm256_movehdup_ps (vb);
            const auto aSwapped = _mm256_permute_ps (va, _MM_SHUFFLE (2, 3, 0, 1));
            const auto product = _mm256_add_ps (_mm256_mul_ps (va, bReal), _mm256_xor_ps (_mm256_mul_ps (aSwapped, bImag), negateReal));
            _mm256_storeu_ps (accumulator + k, _mm256_add_ps (_mm256_loadu_ps (accumulator + k), product));
        }

        return k;
    }
   #endif
}

void BandConvolver::multiplyAdd (float* accumulator, const float* a, const float* b) const
{
    int start = 0;
   #if TARVOCK_SIMD_AVX2
    if (vectormath::avx2::isInUse())
        start = multiplyAddEight (accumulator, a, b, 2 * numBins);
   #endif
   #if TARVOCK_SIMD_SSE2
    start += multiplyAddFour (accumulator + start, a + start, b + start, 2 * numBins - start);
   #endif

    for (int k = start; k < 2 * numBins; k += 2)
    {
        const auto re = a[k] * b[k] - a[k + 1] * b[k + 1];
        const auto im = a[k] * b[k + 1] + a[k + 1] * b[k];
        accumulator[k] += re;
        accumulator[k + 1] += im;
    }
}

void BandConvolver::completePartition (ChannelState& state)
{
    // The call that filled the partition transformed the full frame into the oldest slot: it becomes the
    // newest, and the slot it replaces is no longer needed by any partition.
    state.historyHead = (state.historyHead + numHistorySlots - 1) % numHistorySlots;

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        if (band.tailPartitions.empty())
            continue;

        // Bands whose first partition is silent never need the current frame, so their whole output for
        // the next partition is known now: turn it into samples once instead of once per call.
        auto* accumulator = band.firstPartitionActive ? bandTail (state, b) : scratchSpectrum.get();
        std::fill (accumulator, accumulator + 2 * numBins, 0.0f);

        for (const auto p : band.tailPartitions)
            multiplyAdd (accumulator, spectrumAt (state, state.historyHead + p - 1),
                         band.spectra.get() + (size_t) p * (size_t) spectrumStride);

        if (! band.firstPartitionActive)
        {
            inverseTransform();
            std::copy (scratchTime.get() + partitionSize, scratchTime.get() + fftSize, bandTail (state, b));
        }
    }

    std::copy (state.frame.get() + partitionSize, state.frame.get() + fftSize, state.frame.get());
    std::fill (state.frame.get() + partitionSize, state.frame.get() + fftSize, 0.0f);
    state.position = 0;
}

void BandConvolver::processChannel (ChannelState& state, const float* input,
                                    std::array<juce::AudioBuffer<float>, numBands>& bandOutputs, int channel,
                                    int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        const auto position = state.position;
        const auto count = std::min (numSamples - done, partitionSize - position);
        const auto completes = position + count == partitionSize;

        std::copy (input + done, input + done + count, state.frame.get() + partitionSize + position);

        // Overlap-save on [previous partition | current partition so far]: the samples not yet received
        // are zeros and only affect outputs that come later.
        auto* current = spectrumAt (state, state.historyHead + numHistorySlots - 1);
        if (anyFirstPartitionActive || completes)
            forwardTransform (state.frame.get(), current);

        for (int b = 0; b < numBands; ++b)
        {
            const auto& band = bands[(size_t) b];
            auto* out = bandOutputs[(size_t) b].getWritePointer (channel, done);

            if (band.firstPartitionActive)
            {
                auto* spectrum = scratchSpectrum.get();
                if (band.tailPartitions.empty())
                    std::fill (spectrum, spectrum + 2 * numBins, 0.0f);
                else
                    std::copy (bandTail (state, b), bandTail (state, b) + 2 * numBins, spectrum);

                multiplyAdd (spectrum, current, band.spectra.get());
                inverseTransform();
                std::copy (scratchTime.get() + partitionSize + position,
                           scratchTime.get() + partitionSize + position + count, out);
            }
            else
            {
                const auto* tail = bandTail (state, b) + position;
                std::copy (tail, tail + count, out);
            }
        }

        state.position += count;
        done += count;

        if (completes)
            completePartition (state);
    }
}

void BandConvolver::process (const juce::AudioBuffer<float>& input,
                             std::array<juce::AudioBuffer<float>, numBands>& bandOutputs, int numChannels,
                             int numSamples)
{
    juce::ScopedNoDenormals noDenormals;

    numSamples = std::min (numSamples, input.getNumSamples());
    for (const auto& output : bandOutputs)
        numSamples = std::min (numSamples, output.getNumSamples());

    if (numSamples <= 0)
        return;

    if (! prepared)
    {
        for (auto& output : bandOutputs)
            for (int ch = 0; ch < std::min (numChannels, output.getNumChannels()); ++ch)
                output.clear (ch, 0, numSamples);

        return;
    }

    numChannels = std::min ({ numChannels, input.getNumChannels(), (int) channels.size() });
    for (const auto& output : bandOutputs)
        numChannels = std::min (numChannels, output.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
        processChannel (channels[(size_t) ch], input.getReadPointer (ch), bandOutputs, ch, numSamples);
}

} // namespace tarvock
