#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

namespace tarvock::host
{

enum class PluginFormat
{
    vst3,
    lv2
};

juce::String formatName (PluginFormat format);

inline std::ostream& operator<< (std::ostream& os, PluginFormat format)
{
    return os << formatName (format);
}

/** Finds and instantiates the plug-in bundles of this build tree (or the copies that
    TARVOCK_HOST_VST3_BUNDLE and TARVOCK_HOST_LV2_BUNDLE name) through the framework's hosting
    classes. One per process: the LV2 world and the loaded VST3 modules live as long as it does,
    so it must outlive every instance it made. */
class PluginHost
{
public:
    PluginHost();
    ~PluginHost();

    /** The process-wide host; exists while the test main runs. */
    static PluginHost& get();

    /** What a host's scan finds in the built bundle of the given format; empty with error set
        when it finds nothing. */
    juce::OwnedArray<juce::PluginDescription> scan (PluginFormat format, juce::String& error);

    /** A new instance of the built plug-in in the given format, or null with error set. */
    std::unique_ptr<juce::AudioPluginInstance> load (PluginFormat format, double sampleRate, int blockSize,
                                                     juce::String& error);

private:
    juce::AudioPluginFormatManager formats;
};

} // namespace tarvock::host
