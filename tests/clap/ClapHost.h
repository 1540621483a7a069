#pragma once

#include <clap/clap.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

/** A minimal CLAP host on the format's headers alone: it loads a module with dlopen, finds its
    first plug-in through the factory and drives it as a DAW does (init, activate, start
    processing, blocks of audio with parameter events, deactivate). It answers the host
    extensions a plain effect asks for (latency, params, state, thread check, log) and records
    what the plug-in tells it. Everything runs on the calling thread; while a block is processed
    that thread counts as the audio thread, otherwise as the main thread. */
namespace tarvock::clap_testing
{

struct ParameterInfo
{
    clap_id id;
    std::string name;
    double min, max, defaultValue;
    clap_param_info_flags flags;
};

/** A parameter change delivered with a block, at a sample offset within it. */
struct ParameterEvent
{
    clap_id id;
    double value;
    uint32_t time = 0;
};

class ClapModule
{
public:
    /** Loads the module and creates and initialises its first plug-in; check error() after. */
    explicit ClapModule (const std::string& path);
    ~ClapModule();

    ClapModule (const ClapModule&) = delete;
    ClapModule& operator= (const ClapModule&) = delete;

    const std::string& error() const { return failure; }
    bool ok() const { return failure.empty(); }
    const clap_plugin_descriptor* descriptor() const { return pluginDescriptor; }

    // Main thread, not active.
    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();

    // Audio thread.
    bool startProcessing();
    void stopProcessing();
    /** One block; channels as the plug-in's main ports have them, in place of a host's buffers.
        Returns the plug-in's status. */
    clap_process_status process (const std::vector<float*>& inputs, const std::vector<float*>& outputs, uint32_t frames,
                                 const std::vector<ParameterEvent>& events = {});

    uint32_t inputChannels() const { return mainInputChannels; }
    uint32_t outputChannels() const { return mainOutputChannels; }

    // Params.
    std::vector<ParameterInfo> parameters() const;
    bool value (clap_id id, double& result) const;
    std::string valueText (clap_id id, double value) const;
    /** Changes values outside processing, as a host does with params.flush while stopped. */
    void flush (const std::vector<ParameterEvent>& events);

    // Latency and state.
    bool hasLatency() const { return latencyExtension != nullptr; }
    uint32_t latency() const;
    bool saveState (std::vector<uint8_t>& block) const;
    bool loadState (const std::vector<uint8_t>& block);

    /** What a host's main loop does between events: runs the plug-in's main-thread callback if
        it asked for one, its timers, and its file descriptors that are ready. */
    void idle();

    // The editor (the gui extension), driven directly by the caller on the main thread.
    const clap_plugin* instance() const { return plugin; }
    const clap_plugin_gui* gui() const { return guiExtension; }
    uint32_t requestedWidth = 0, requestedHeight = 0; // the plug-in's last resize request

    // What the plug-in told the host.
    std::atomic<int> restartRequests { 0 }, latencyChanges { 0 }, callbackRequests { 0 };
    int nonMainThreadCalls = 0; // host functions for the main thread called while processing

private:
    static const void* getExtension (const clap_host*, const char* id);
    static ClapModule& of (const clap_host* host) { return *static_cast<ClapModule*> (host->host_data); }
    bool onMainThread() const;

    std::string failure;
    void* library = nullptr;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_descriptor* pluginDescriptor = nullptr;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* paramsExtension = nullptr;
    const clap_plugin_latency* latencyExtension = nullptr;
    const clap_plugin_state* stateExtension = nullptr;
    const clap_plugin_gui* guiExtension = nullptr;
    std::vector<clap_id> timers;
    std::vector<int> fds;
    uint32_t mainInputChannels = 0, mainOutputChannels = 0;
    bool active = false, processing = false, inProcess = false;
    std::thread::id mainThread = std::this_thread::get_id();
    int64_t steadyTime = 0;
    clap_host host {};
};

} // namespace tarvock::clap_testing
