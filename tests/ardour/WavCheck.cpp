// Judges the files a DAW exported, for the DAW smoke test.
//
//   tarvock_wav_check aligned REFERENCE TEST SKIP   the test file lines up with the reference at
//                        lag 0 (found by cross-correlation) and matches it to the last bit but
//                        rounding from frame SKIP on
//   tarvock_wav_check close REFERENCE TEST LIMIT_DB   the residual at lag 0 is at most LIMIT_DB
//   tarvock_wav_check differ REFERENCE TEST LIMIT_DB  the residual at lag 0 is above LIMIT_DB
//   tarvock_wav_check sane TEST                       every sample finite, not silent
//
// Prints what it measured; exits 0 when the check holds, 1 when it does not, 2 on bad use or an
// unreadable file.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
/** Widest lag searched either way: far beyond the plug-in's latency at any rate Ardour runs. */
constexpr long maxLag = 8192;
/** Samples correlated at each lag; enough noise for one clear peak. */
constexpr long correlationLength = 16384;
/** A bypass passes the input through a delay, so it reproduces the reference to the bit. */
constexpr double alignedResidualDb = -100.0;
/** Silence bar for the processed export: the test signal is pink noise around -20 dBFS. */
constexpr double minRmsDb = -60.0;

struct Audio
{
    int channels = 0;
    long frames = 0;
    std::vector<float> samples;   // interleaved

    float at (long frame, int channel) const { return samples[(size_t) (frame * channels + channel)]; }
};

bool load (const char* path, Audio& audio)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path, SFM_READ, &info);
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot read %s: %s\n", path, sf_strerror (nullptr));
        return false;
    }
    audio.channels = info.channels;
    audio.frames = (long) info.frames;
    audio.samples.assign ((size_t) (info.frames * info.channels), 0.0f);
    const auto got = sf_readf_float (file, audio.samples.data(), info.frames);
    sf_close (file);
    if (got != info.frames || audio.frames == 0)
    {
        std::fprintf (stderr, "%s: read %lld of %lld frames\n", path, (long long) got, (long long) info.frames);
        return false;
    }
    return true;
}

double toDb (double ratio) { return ratio > 0.0 ? 20.0 * std::log10 (ratio) : -999.0; }

/** Residual of test against reference at lag 0 from frame skip on, relative to the reference. */
double residualDb (const Audio& reference, const Audio& test, long skip)
{
    const long frames = std::min (reference.frames, test.frames);
    double error = 0.0, energy = 0.0;
    for (long i = std::max (0L, skip); i < frames; ++i)
        for (int c = 0; c < reference.channels; ++c)
        {
            const double r = reference.at (i, c), d = test.at (i, c) - r;
            error += d * d;
            energy += r * r;
        }
    return energy > 0.0 ? toDb (std::sqrt (error / energy)) : -999.0;
}

/** Lag (test later than reference is positive) with the strongest correlation. */
long bestLag (const Audio& reference, const Audio& test)
{
    const long start = maxLag;
    const long length = std::min (correlationLength, std::min (reference.frames, test.frames) - 2 * maxLag);
    if (length <= 0)
        return 0;
    long best = 0;
    double bestValue = -1.0;
    for (long lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (long i = start; i < start + length; ++i)
            for (int c = 0; c < reference.channels; ++c)
                sum += (double) reference.at (i, c) * test.at (i + lag, c);
        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

bool sameShape (const Audio& reference, const Audio& test)
{
    if (reference.channels == test.channels)
        return true;
    std::printf ("channel counts differ: %d and %d\n", reference.channels, test.channels);
    return false;
}

int aligned (const Audio& reference, const Audio& test, long skip)
{
    if (! sameShape (reference, test))
        return 1;
    const long lag = bestLag (reference, test);
    const double residual = residualDb (reference, test, skip);
    std::printf ("lag %ld samples, residual %.1f dB from frame %ld (limit %.1f)\n", lag, residual, skip,
                 alignedResidualDb);
    return lag == 0 && residual <= alignedResidualDb ? 0 : 1;
}

int compareLevel (const Audio& reference, const Audio& test, double limitDb, bool wantClose)
{
    if (! sameShape (reference, test))
        return 1;
    const double residual = residualDb (reference, test, 0);
    std::printf ("residual %.1f dB (%s %.1f)\n", residual, wantClose ? "at most" : "above", limitDb);
    return (wantClose ? residual <= limitDb : residual > limitDb) ? 0 : 1;
}

int sane (const Audio& test)
{
    double energy = 0.0;
    long nonFinite = 0;
    for (const float s : test.samples)
    {
        if (! std::isfinite (s))
            ++nonFinite;
        else
            energy += (double) s * s;
    }
    const double rmsDb = toDb (std::sqrt (energy / (double) test.samples.size()));
    std::printf ("%ld non-finite samples, rms %.1f dBFS (floor %.1f)\n", nonFinite, rmsDb, minRmsDb);
    return nonFinite == 0 && rmsDb > minRmsDb ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sane" && argc == 3)
    {
        Audio test;
        return load (argv[2], test) ? sane (test) : 2;
    }
    if ((mode == "aligned" || mode == "close" || mode == "differ") && argc == 5)
    {
        Audio reference, test;
        if (! load (argv[2], reference) || ! load (argv[3], test))
            return 2;
        const double number = std::atof (argv[4]);
        if (mode == "aligned")
            return aligned (reference, test, (long) number);
        return compareLevel (reference, test, number, mode == "close");
    }
    std::fprintf (stderr, "usage: %s aligned REFERENCE TEST SKIP | close|differ REFERENCE TEST LIMIT_DB | sane TEST\n", argv[0]);
    return 2;
}
