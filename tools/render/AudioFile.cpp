/*
 * Connects the renderer to libsndfile on both ends of a render. For output, a fixed table of
 * containers is looked up by name or extension, and chooseOutputEncoding turns a format, an
 * optional bit depth and the input's subtype into a libsndfile format code or an error text. For
 * input, openAudioInput opens a file, decodes all of it once to find decoding errors, compares the
 * decoded length with what the header declares so it can describe damage, and reopens the file at
 * its start. readFrames then pulls blocks from that reopened file into an AudioBuffer through the
 * shared interleaved scratch vector.
 */
#include "tools/render/AudioFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarvock
{

namespace
{
    // Frames decoded per call during the damage scan in openAudioInput; the interleaved vector is
    // sized to this many frames times the channel count.
    constexpr int scanBlockFrames = 8192;

    struct BitDepth
    {
        int bits;
        int subtype;
        const char* text;
    };

    // The only sample sizes a lossless output accepts; a requested bit count is matched against
    // the first column.
    constexpr BitDepth bitDepths[] {
        { 16, SF_FORMAT_PCM_16, "16-bit" },
        { 24, SF_FORMAT_PCM_24, "24-bit" },
        { 32, SF_FORMAT_FLOAT, "32-bit float" },
        { 64, SF_FORMAT_DOUBLE, "64-bit float" },
    };

    const BitDepth* depthForBits (int bits)
    {
        for (const auto& d : bitDepths)
            if (d.bits == bits)
                return &d;
        // nullptr means the size is not in bitDepths. Callers that dereference the result rely on
        // the value having passed isSupportedBitDepth, or on it being one of the table's own
        // sizes.
        return nullptr;
    }

    /** The sample size an input's subtype maps to when the output keeps it. Compressed inputs
        decode to floating point, and 32-bit integers keep their extra resolution as float. */
    int bitsForInputSubtype (int subtype)
    {
        // 8-bit and companded inputs widen to 16. PCM_32 and every unlisted subtype, compressed
        // codecs among them, fall to the default of 32, which bitDepths maps to float.
        switch (subtype)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_PCM_16:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW: return 16;
            case SF_FORMAT_PCM_24: return 24;
            case SF_FORMAT_DOUBLE: return 64;
            default: return 32;
        }
    }

    bool formatHolds (int sfFormat, double sampleRate, int numChannels)
    {
        SF_INFO info {};
        info.samplerate = (int) sampleRate;
        info.channels = numChannels;
        info.format = sfFormat;
        // Asks libsndfile whether this format, rate and channel count form a combination it can
        // write; a fractional rate is truncated here.
        return sf_format_check (&info) != 0;
    }

    bool isOneOf (double rate, std::initializer_list<int> rates)
    {
        // The truncated rate must be in the list and the rate must also be whole: 44100.5
        // truncates to 44100 but fails the equality test.
        return std::find (rates.begin(), rates.end(), (int) rate) != rates.end() && rate == (double) (int) rate;
    }

    juce::String rateText (double rate) { return juce::String (rate, 0) + " Hz"; }

    //==============================================================================
    // The length an uncompressed container declares for its audio data. libsndfile quietly
    // shortens a truncated file to what is there, which would render a cut recording as if it
    // were whole; the declaration is what tells how much is missing.

    juce::uint32 le32 (const unsigned char* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    // AIFF stores sizes big-endian; RIFF, RF64 and Wave64 store them little-endian.
    juce::uint32 be32 (const unsigned char* p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3]; }
    // The low 32 bits come first, as in the little-endian 64-bit fields of ds64 and Wave64 chunks.
    juce::uint64 le64 (const unsigned char* p) { return (juce::uint64) le32 (p) | ((juce::uint64) le32 (p + 4) << 32); }

    /** Declared bytes of sample data, or -1 when the header does not say or cannot be followed. */
    juce::int64 declaredDataBytes (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return -1;

        // Only the first 12 bytes are read here: container id, size and form type.
        unsigned char head[40] {};
        if (in.read (head, 12) != 12)
            return -1;

        // Bounds the chunk walk; a file whose data chunk lies beyond 256 chunks counts as
        // undeclared.
        constexpr int maxChunks = 256;
        const bool riff = std::memcmp (head, "RIFF", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0;
        const bool rf64 = (std::memcmp (head, "RF64", 4) == 0 || std::memcmp (head, "BW64", 4) == 0) && std::memcmp (head + 8, "WAVE", 4) == 0;
        const bool aiff = std::memcmp (head, "FORM", 4) == 0 && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
        const bool w64 = std::memcmp (head, "riff", 4) == 0;

        if (riff || rf64 || aiff)
        {
            juce::int64 rf64DataSize = -1;

            for (int i = 0; i < maxChunks; ++i)
            {
                unsigned char chunk[8];
                if (in.read (chunk, 8) != 8)
                    return -1;

                // Each chunk header is a four-byte id followed by a 32-bit size that does not
                // include the 8-byte header.
                const auto size = aiff ? be32 (chunk + 4) : le32 (chunk + 4);

                if (rf64 && std::memcmp (chunk, "ds64", 4) == 0 && size >= 16)
                {
                    unsigned char ds64[16];
                    if (in.read (ds64, 16) != 16)
                        return -1;
                    // The ds64 body starts with the 64-bit RIFF size, and the 64-bit data size
                    // follows at offset 8. The rest of the chunk and its pad byte are then
                    // skipped.
                    rf64DataSize = (juce::int64) le64 (ds64 + 8);
                    in.skipNextBytes ((juce::int64) size - 16 + (size & 1));
                    continue;
                }

                if (! aiff && std::memcmp (chunk, "data", 4) == 0)
                {
                    // In RF64 an all-ones data size defers to ds64; if no ds64 came first,
                    // rf64DataSize is still -1.
                    if (rf64 && size == 0xffffffffu)
                        return rf64DataSize;
                    // 0 and all-ones mark a file written as a stream, whose length was never filled in.
                    return (size == 0 || size == 0xffffffffu) ? -1 : (juce::int64) size;
                }

                if (aiff && std::memcmp (chunk, "SSND", 4) == 0)
                {
                    unsigned char offset[4];
                    if (size < 8 || in.read (offset, 4) != 4)
                        return -1;
                    // The SSND size also counts its 4-byte offset and 4-byte block-size fields and
                    // the offset bytes before the samples, so these are subtracted. A negative
                    // result counts as undeclared in openAudioInput.
                    return (juce::int64) size - 8 - (juce::int64) be32 (offset);
                }

                // RIFF and AIFF chunks are padded to an even length, so an odd size skips one more
                // byte.
                if (! in.setPosition (in.getPosition() + (juce::int64) size + (size & 1)))
                    return -1;
            }
            return -1;
        }

        // The Wave64 file header is a 16-byte GUID, an 8-byte size and a 16-byte form GUID, 40
        // bytes in all, and the first chunk follows it.
        if (w64)
        {
            // Sony Wave64: 16-byte GUIDs whose first four bytes name the chunk; 64-bit sizes that
            // include the 24-byte chunk header; chunks aligned to 8 bytes.
            if (! in.setPosition (40))
                return -1;

            for (int i = 0; i < maxChunks; ++i)
            {
                unsigned char chunk[24];
                if (in.read (chunk, 24) != 24)
                    return -1;

                // The 64-bit size follows the 16-byte GUID. A size below 24 cannot even cover the
                // chunk header and ends the walk.
                const auto size = (juce::int64) le64 (chunk + 16);
                if (size < 24)
                    return -1;

                if (std::memcmp (chunk, "data", 4) == 0)
                    return size - 24;

                // The body is rounded up to a multiple of 8: a chunk of size 30 has a 6-byte body
                // and skips 8.
                if (! in.setPosition (in.getPosition() + ((size - 24 + 7) & ~(juce::int64) 7)))
                    return -1;
            }
        }

        // Every other container, and a Wave64 walk that finds no data chunk, reports the length as
        // undeclared.
        return -1;
    }

    int bytesPerSample (int subtype)
    {
        switch (subtype)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW: return 1;
            case SF_FORMAT_PCM_16: return 2;
            case SF_FORMAT_PCM_24: return 3;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT: return 4;
            case SF_FORMAT_DOUBLE: return 8;
            // 0 means no fixed sample width, and openAudioInput then does not check the declared
            // length.
            default: return 0;
        }
    }

    juce::String secondsText (juce::int64 frames, int rate)
    {
        // jmax keeps a zero rate from dividing by zero. The text has two decimals: 88200 frames at
        // 44100 Hz gives "2.00 s".
        return juce::String ((double) frames / (double) juce::jmax (1, rate), 2) + " s";
    }
}

//==============================================================================
const std::vector<OutputFormat>& outputFormats()
{
    // Lossy entries hold both container and codec in their major code, so describeEncoding
    // compares them against major | subtype.
    static const std::vector<OutputFormat> formats {
        { "wav", "wav", "WAV", SF_FORMAT_WAV, false, false },
        { "w64", "w64", "Wave64", SF_FORMAT_W64, false, false },
        { "rf64", "rf64", "RF64", SF_FORMAT_RF64, false, false },
        { "aiff", "aiff", "AIFF", SF_FORMAT_AIFF, false, false },
        { "flac", "flac", "FLAC", SF_FORMAT_FLAC, false, true },
        { "ogg", "ogg", "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true, true },
        { "opus", "opus", "Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true, true },
        { "mp3", "mp3", "MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true, true },
    };
    return formats;
}

// Matches the name case-insensitively; nullptr when no entry matches.
const OutputFormat* findOutputFormat (const juce::String& name)
{
    for (const auto& f : outputFormats())
        if (name.equalsIgnoreCase (f.name))
            return &f;
    return nullptr;
}

const OutputFormat* outputFormatForExtension (const juce::String& extension)
{
    // Leading dots are stripped and the case is folded, so ".AIF" and "aif" both reach the aiff
    // entry.
    const auto ext = extension.trimCharactersAtStart (".").toLowerCase();

    if (ext == "aif" || ext == "aifc")
        return findOutputFormat ("aiff");
    if (ext == "oga")
        return findOutputFormat ("ogg");
    if (ext == "bw64")
        return findOutputFormat ("rf64");

    // Any other extension must equal a table extension exactly after the lowercasing above.
    for (const auto& f : outputFormats())
        if (ext == f.extension)
            return &f;
    return nullptr;
}

bool isSupportedBitDepth (int bits) { return depthForBits (bits) != nullptr; }

OutputEncoding chooseOutputEncoding (const OutputFormat& format, int requestedBits, int inputSubtype,
                                     double sampleRate, int numChannels)
{
    // The checks run in order, and the first failure returns with error set. An empty error means
    // sfFormat is ready to use.
    OutputEncoding result;
    const juce::String name (format.description);

    // Limits libsndfile would only report as "format not supported": say which limit it is.
    if (format.major == (SF_FORMAT_OGG | SF_FORMAT_OPUS) && ! isOneOf (sampleRate, { 8000, 12000, 16000, 24000, 48000 }))
    {
        result.error = "Opus holds only 8, 12, 16, 24 or 48 kHz audio, not " + rateText (sampleRate)
                       + "; choose another format (e.g. --format ogg or flac)";
        return result;
    }

    if ((format.major & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG
        && ! isOneOf (sampleRate, { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }))
    {
        result.error = "MP3 holds only 8 to 48 kHz audio, not " + rateText (sampleRate)
                       + "; choose another format (e.g. --format flac)";
        return result;
    }

    // A lossy format takes its codec from the major code alone, so a requested bit depth is
    // refused rather than ignored.
    if (format.lossy)
    {
        if (requestedBits != 0)
        {
            result.error = name + " is compressed and has no sample size: leave out --bits";
            return result;
        }

        result.sfFormat = format.major;
    }
    else if (requestedBits != 0)
    {
        // requestedBits is expected to have passed isSupportedBitDepth; only the debug assertion
        // checks it here.
        const auto* depth = depthForBits (requestedBits);
        jassert (depth != nullptr);
        result.sfFormat = format.major | depth->subtype;

        // sfFormat is already set when this test fails, but the error returned with it tells the
        // caller not to use it.
        if (format.major == SF_FORMAT_FLAC && depth->subtype != SF_FORMAT_PCM_16 && depth->subtype != SF_FORMAT_PCM_24)
        {
            result.error = "FLAC holds integer samples of up to 24 bits, not " + juce::String (depth->text)
                           + ": use --bits 16 or 24, or a WAV, AIFF, W64 or RF64 output";
            return result;
        }
    }
    else
    {
        // Keep the input's sample format where the container can hold it, otherwise the nearest
        // one it can: a float input to FLAC becomes 24-bit.
        const auto preferred = inputSubtype == 0 ? 32 : bitsForInputSubtype (inputSubtype);

        // Tries the preferred size, then 24, then 16, and stops at the first combination
        // libsndfile accepts. A float input to FLAC tries FLOAT, is refused and lands on PCM_24.
        // If all three fail, sfFormat keeps the 16-bit attempt.
        for (const auto bits : { preferred, 24, 16 })
        {
            result.sfFormat = format.major | depthForBits (bits)->subtype;
            if (formatHolds (result.sfFormat, sampleRate, numChannels))
                break;
        }
    }

    // This also covers explicit bit depths and lossy formats, which no earlier step checked
    // against the rate and channel count.
    if (! formatHolds (result.sfFormat, sampleRate, numChannels))
        result.error = "cannot write " + describeEncoding (result.sfFormat) + " at " + rateText (sampleRate) + " with "
                       + juce::String (numChannels) + " channel(s): libsndfile does not support that combination";

    return result;
}

juce::String describeEncoding (int sfFormat)
{
    // Splits the code into its container and sample-format parts so each can be matched against
    // the tables.
    const auto major = sfFormat & SF_FORMAT_TYPEMASK;
    const auto subtype = sfFormat & SF_FORMAT_SUBMASK;

    for (const auto& f : outputFormats())
    {
        // A lossy entry matches only its exact container and codec pair. A lossless entry matches
        // its container with any bitDepths subtype, giving text such as "FLAC 24-bit".
        if (f.lossy && f.major == (major | subtype))
            return f.description;

        if (! f.lossy && f.major == major)
            for (const auto& d : bitDepths)
                if (d.subtype == subtype)
                    return juce::String (f.description) + " " + d.text;
    }

    SF_FORMAT_INFO info {};
    info.format = major;
    // Codes outside the table fall back to libsndfile's own names, with "audio" when the container
    // is unknown; trim drops the trailing space when the subtype has no name.
    const auto majorName = sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 ? juce::String (info.name) : juce::String ("audio");
    info = {};
    info.format = subtype;
    const auto subName = sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 ? juce::String (info.name) : juce::String();
    return (majorName + " " + subName).trim();
}

bool isIntegerEncoding (int sfFormat)
{
    // Only the integer PCM subtypes count; float, double, companded and compressed codes do not.
    switch (sfFormat & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32: return true;
        default: return false;
    }
}

//==============================================================================
juce::String openAudioInput (const juce::File& file, AudioInput& input)
{
    const auto path = file.getFullPathName();

    const auto open = [&] (juce::String& error)
    {
        // libsndfile expects a zeroed SF_INFO when opening a non-raw file for reading. Clearing it
        // also drops the first open's values before the second call.
        input.info = {};
        input.file.reset (sf_open (path.toRawUTF8(), SFM_READ, &input.info));

        if (input.file == nullptr)
            error = "cannot read '" + path + "': " + juce::String (sf_strerror (nullptr))
                    + " (not an audio file in a format libsndfile reads, or damaged beyond its header)";
    };

    juce::String error;
    open (error);
    if (error.isNotEmpty())
        return error;

    // Files with any other channel count are refused before any decoding.
    if (input.info.channels < 1 || input.info.channels > 2)
        return "'" + path + "' has " + juce::String (input.info.channels) + " channels: only mono and stereo files are supported";

    if (input.info.samplerate <= 0)
        return "'" + path + "' declares an invalid sample rate of " + juce::String (input.info.samplerate) + " Hz";

    // Decode everything once: compressed files only show damage when decoded, and the renderer
    // must know before writing anything.
    const auto channels = input.info.channels;
    // The scratch vector holds one scan block of interleaved frames, and readFrames later reuses
    // it.
    input.interleaved.resize ((size_t) (scanBlockFrames * channels));
    juce::int64 decoded = 0;

    for (;;)
    {
        // Reads until libsndfile returns zero or a negative count. The decoded samples are thrown
        // away and only their count is kept.
        const auto n = sf_readf_float (input.file.get(), input.interleaved.data(), scanBlockFrames);
        if (n <= 0)
            break;
        decoded += n;
    }

    // Queried after the loop because a normal end of file also returns 0; only this tells it apart
    // from a decode failure.
    const auto decodeError = sf_error (input.file.get());
    const auto rate = input.info.samplerate;
    input.framesPresent = decoded;
    input.framesDeclared = -1;
    input.damage = {};

    const auto subtype = input.info.format & SF_FORMAT_SUBMASK;
    const auto major = input.info.format & SF_FORMAT_TYPEMASK;
    const auto isPcmContainer = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64
                                || major == SF_FORMAT_AIFF || major == SF_FORMAT_W64;

    if (isPcmContainer && bytesPerSample (subtype) > 0)
    {
        // Declared frames are data bytes / (bytes per sample x channels): 400000 bytes of 16-bit
        // stereo gives 100000 frames.
        const auto declaredBytes = declaredDataBytes (file);
        if (declaredBytes >= 0)
            input.framesDeclared = declaredBytes / (bytesPerSample (subtype) * channels);
    }
    else if (major == SF_FORMAT_FLAC && input.info.frames > 0 && input.info.frames < SF_COUNT_MAX)
    {
        input.framesDeclared = input.info.frames; // from the stream's own header
    }

    // A decode error always yields a damage note; the missing-time clause is added only when the
    // declared length is greater than what was decoded.
    if (decodeError != SF_ERR_NO_ERROR)
    {
        input.damage = "damaged: decoding stopped after " + secondsText (decoded, rate) + " (" + juce::String (decoded) + " frames) with \""
                       + juce::String (sf_strerror (input.file.get())).trim() + "\""
                       + (input.framesDeclared > decoded ? "; " + secondsText (input.framesDeclared - decoded, rate) + " ("
                                                                + juce::String (input.framesDeclared - decoded) + " frames) of the declared "
                                                                + secondsText (input.framesDeclared, rate) + " missing"
                                                          : juce::String());
    }
    else if (input.framesDeclared > decoded)
    {
        // An uncompressed file can only be short; a compressed one may also have lost frames inside.
        input.damage = juce::String (isPcmContainer ? "truncated" : "truncated or damaged") + ": holds " + secondsText (decoded, rate) + " (" + juce::String (decoded) + " frames) of the declared "
                       + secondsText (input.framesDeclared, rate) + " (" + juce::String (input.framesDeclared) + " frames); "
                       + secondsText (input.framesDeclared - decoded, rate) + " (" + juce::String (input.framesDeclared - decoded)
                       + " frames) missing";
    }

    // Back to the start for the render (reopened: not every decoder seeks reliably).
    open (error);
    // error is still empty here, so it reports only a failed reopen. Damage goes into input.damage
    // and does not make the call fail.
    return error;
}

int readFrames (AudioInput& input, juce::AudioBuffer<float>& destination, int numFrames)
{
    const auto channels = input.info.channels;
    // Grows the scratch vector when a request needs more room; it never shrinks.
    if ((int) input.interleaved.size() < numFrames * channels)
        input.interleaved.resize ((size_t) (numFrames * channels));

    // A negative count from libsndfile is treated as zero frames read.
    const auto n = (int) juce::jmax ((sf_count_t) 0, sf_readf_float (input.file.get(), input.interleaved.data(), numFrames));

    // File channels beyond the destination's count are dropped. Extra destination channels, and
    // samples past n, are left untouched. The destination must hold at least numFrames samples per
    // channel.
    for (int ch = 0; ch < channels && ch < destination.getNumChannels(); ++ch)
    {
        auto* out = destination.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            out[i] = input.interleaved[(size_t) (i * channels + ch)];
    }

    // A count below numFrames means the end of the file was reached or reading failed.
    return n;
}

} // namespace tarvock
