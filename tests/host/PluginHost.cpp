#include "PluginHost.h"

namespace tarvock::host
{

namespace
{
    PluginHost* instance = nullptr;

    juce::AudioPluginFormat* findFormat (juce::AudioPluginFormatManager& formats, const juce::String& name)
    {
        for (auto* f : formats.getFormats())
            if (f->getName() == name)
                return f;

        return nullptr;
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

    if (format == PluginFormat::vst3)
    {
        pluginFormat->findAllTypesForFile (found, TARVOCK_VST3_BUNDLE);
    }
    else
    {
        // LV2 plug-ins are found by URI once their bundle's folder is on the search path.
        pluginFormat->searchPathsForPlugins (juce::FileSearchPath (juce::File (TARVOCK_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                             false, false);
        pluginFormat->findAllTypesForFile (found, TARVOCK_LV2_URI);
    }

    if (found.isEmpty())
        error = "no plug-in found in " + juce::String (format == PluginFormat::vst3 ? TARVOCK_VST3_BUNDLE : TARVOCK_LV2_BUNDLE);

    return found;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (PluginFormat format, double sampleRate, int blockSize,
                                                             juce::String& error)
{
    const auto found = scan (format, error);

    if (found.isEmpty())
        return {};

    return formats.createPluginInstance (*found.getFirst(), sampleRate, blockSize, error);
}

} // namespace tarvock::host
