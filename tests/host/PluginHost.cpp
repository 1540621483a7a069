/*
 * Holds one process-wide host object that owns the framework's format manager with its default
 * hosting formats, and finds and opens the built plug-in through it. The constructor records the
 * object in a file-scope pointer that get() hands out, so one PluginHost must exist before any
 * get() call and outlive every instance it loads. scan() picks the format by its reported name,
 * then reads a VST3 bundle as a file or puts an LV2 bundle's folder on the search path and asks
 * for the plug-in by URI. load() runs that scan and instantiates the first description it returns.
 */
#include "PluginHost.h"

#include <cstdlib>

namespace tarvock::host
{

namespace
{
    // Set by the constructor and cleared by the destructor; get() asserts it is set, and the
    // constructor asserts no second host exists.
    PluginHost* instance = nullptr;

    // Matches the name a format reports against formatName(), "VST3" or "LV2"; null when that
    // hosting format is not registered, which scan() reports as not compiled in.
    juce::AudioPluginFormat* findFormat (juce::AudioPluginFormatManager& formats, const juce::String& name)
    {
        for (auto* f : formats.getFormats())
            if (f->getName() == name)
                return f;

        return nullptr;
    }

    /** The build tree's bundle, unless the environment names another copy: the package test loads
        the installed one this way. */
    juce::String bundlePath (PluginFormat format)
    {
        const auto* variable = format == PluginFormat::vst3 ? "TARVOCK_HOST_VST3_BUNDLE" : "TARVOCK_HOST_LV2_BUNDLE";
        // An unset or empty variable falls back to the build tree's path.
        if (const auto* path = std::getenv (variable); path != nullptr && *path != '\0')
            return juce::String::fromUTF8 (path);

        return format == PluginFormat::vst3 ? TARVOCK_VST3_BUNDLE : TARVOCK_LV2_BUNDLE;
    }
}

juce::String formatName (PluginFormat format)
{
    return format == PluginFormat::vst3 ? "VST3" : "LV2";
}

PluginHost::PluginHost()
{
    jassert (instance == nullptr);
    instance = this;
    formats.addDefaultFormats();
}

PluginHost::~PluginHost()
{
    instance = nullptr;
}

PluginHost& PluginHost::get()
{
    jassert (instance != nullptr);
    return *instance;
}

juce::OwnedArray<juce::PluginDescription> PluginHost::scan (PluginFormat format, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    auto* pluginFormat = findFormat (formats, formatName (format));

    if (pluginFormat == nullptr)
    {
        error = formatName (format) + " hosting is not compiled in";
        return found;
    }

    // A VST3 bundle is examined directly as a file.
    if (format == PluginFormat::vst3)
    {
        pluginFormat->findAllTypesForFile (found, bundlePath (format));
    }
    else
    {
        // LV2 plug-ins are found by URI once their bundle's folder is on the search path.
        pluginFormat->searchPathsForPlugins (juce::FileSearchPath (juce::File (bundlePath (format)).getParentDirectory().getFullPathName()),
                                             false, false);
        // The URI stands where a file path would, since the LV2 format identifies its plug-ins by
        // URI.
        pluginFormat->findAllTypesForFile (found, TARVOCK_LV2_URI);
    }

    // The error is only written when nothing is found, so a successful scan leaves it as it was.
    if (found.isEmpty())
        error = "no plug-in found in " + bundlePath (format);

    return found;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (PluginFormat format, double sampleRate, int blockSize,
                                                             juce::String& error)
{
    const auto found = scan (format, error);

    if (found.isEmpty())
        return {};

    // Only the first description is instantiated; the lifecycle scan test expects exactly one.
    return formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);
}

} // namespace tarvock::host
