/*
 * Implements the test host declared alongside it. The constructor walks the CLAP loading chain
 * (dlopen, clap_entry, init, factory, first plug-in, plug-in init), caches the plug-in's
 * extensions and main port channel counts, and on any failure records a message and returns early
 * with the later members left null. The destructor unwinds only what succeeded. Parameter events
 * for process and flush pass through a file-scope buffer exposed as clap_input_events, and output
 * events are dropped. Host callbacks find their ClapModule through host_data, and the inProcess
 * flag, raised around every audio-thread call, decides which thread a callback counts as.
 */
#include "ClapHost.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>

namespace tarvock::clap_testing
{

namespace
{
    // Events of one block live here, so delivering them allocates nothing on the audio thread.
    constexpr size_t maxEventsPerBlock = 256;
    // File-scope, so shared by every ClapModule in the process; a block carries at most 256 events
    // and fillEvents drops the rest.
    std::array<clap_event_param_value, maxEventsPerBlock> blockEvents;
    // Non-zero only during one process or flush call; both reset it to 0 afterwards so later reads
    // see no events.
    uint32_t numBlockEvents = 0;

    uint32_t eventsSize (const clap_input_events*) { return numBlockEvents; }

    const clap_event_header_t* eventAt (const clap_input_events*, uint32_t index)
    {
        return index < numBlockEvents ? &blockEvents[index].header : nullptr;
    }

    // Returning true tells the plug-in its output event was accepted; it is simply dropped.
    bool discardEvent (const clap_output_events*, const clap_event_header_t*) { return true; }

    // The context is null because the callbacks read the file-scope buffer directly.
    const clap_input_events inputEvents { nullptr, eventsSize, eventAt };
    const clap_output_events outputEvents { nullptr, discardEvent };

    void fillEvents (const std::vector<ParameterEvent>& events)
    {
        // Truncates: 300 events give 256 delivered and 44 silently lost.
        numBlockEvents = (uint32_t) std::min (events.size(), maxEventsPerBlock);

        for (uint32_t i = 0; i < numBlockEvents; ++i)
        {
            auto& e = blockEvents[i];
            // Zeroing first leaves every field not set below (such as the cookie) empty rather
            // than stale.
            e = {};
            e.header = { sizeof (clap_event_param_value), events[i].time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = events[i].id;
            // -1 is CLAP's wildcard, so each value applies to the parameter as a whole, not to one
            // note, port, channel or key.
            e.note_id = e.port_index = e.channel = e.key = -1;
            e.value = events[i].value;
        }
    }

    // Holds a reference, so the block must outlive the stream; loadState keeps both on its own
    // stack.
    struct ReadStream
    {
        const std::vector<uint8_t>& data;
        size_t position = 0;
    };

    int64_t readFrom (const clap_istream* stream, void* buffer, uint64_t size)
    {
        auto& s = *static_cast<ReadStream*> (stream->ctx);
        // Clamps to the bytes left, so position never passes the end: 10 bytes at position 8 asked
        // for 4 copy 2, and the next read returns 0, CLAP's end of stream.
        const auto n = std::min<uint64_t> (size, s.data.size() - s.position);
        std::memcpy (buffer, s.data.data() + s.position, n);
        s.position += n;
        return (int64_t) n;
    }

    int64_t writeTo (const clap_ostream* stream, const void* buffer, uint64_t size)
    {
        // Appends whatever the plug-in writes and always reports all of it taken.
        auto& block = *static_cast<std::vector<uint8_t>*> (stream->ctx);
        const auto* bytes = static_cast<const uint8_t*> (buffer);
        block.insert (block.end(), bytes, bytes + size);
        return (int64_t) size;
    }

    // Channel count of port 0 in the given direction; 0 when there is no audio-ports extension, no
    // port, or get fails.
    uint32_t mainPortChannels (const clap_plugin* plugin, bool isInput)
    {
        const auto* ports = static_cast<const clap_plugin_audio_ports*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
        clap_audio_port_info info {};

        if (ports == nullptr || ports->count (plugin, isInput) == 0 || ! ports->get (plugin, 0, isInput, &info))
            return 0;

        return info.channel_count;
    }
} // namespace

ClapModule::ClapModule (const std::string& path)
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "Tarvock test host";
    host.vendor = "Kelvar Audio";
    host.url = "";
    host.version = "1";
    host.get_extension = getExtension;
    // of recovers this module through host_data, set two lines up.
    host.request_restart = [] (const clap_host* h) { ++of (h).restartRequests; };
    host.request_process = [] (const clap_host*) {};
    host.request_callback = [] (const clap_host* h) { ++of (h).callbackRequests; };

    library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        failure = std::string ("dlopen: ") + dlerror();
        return;
    }

    entry = static_cast<const clap_plugin_entry*> (dlsym (library, "clap_entry"));
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version))
    {
        // Cleared so the destructor does not call deinit on an entry whose init never ran.
        entry = nullptr; // never initialised, so never deinitialised
        failure = "no compatible clap_entry in " + path;
        return;
    }

    if (! entry->init (path.c_str()))
    {
        // Likewise no deinit after a failed init.
        entry = nullptr;
        failure = "clap_entry.init failed";
        return;
    }

    const auto* factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr || factory->get_plugin_count (factory) == 0
        || (pluginDescriptor = factory->get_plugin_descriptor (factory, 0)) == nullptr)
    {
        failure = "no plug-in in the factory";
        return;
    }

    plugin = factory->create_plugin (factory, &host, pluginDescriptor->id);
    if (plugin == nullptr || ! plugin->init (plugin))
    {
        // A created but uninitialised plug-in is destroyed here, and plugin is cleared so the
        // destructor skips it.
        if (plugin != nullptr)
            plugin->destroy (plugin);
        plugin = nullptr;
        failure = std::string ("could not create and initialise ") + pluginDescriptor->id;
        return;
    }

    // Any of these may be null; every method that uses one checks first.
    paramsExtension = static_cast<const clap_plugin_params*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    latencyExtension = static_cast<const clap_plugin_latency*> (plugin->get_extension (plugin, CLAP_EXT_LATENCY));
    stateExtension = static_cast<const clap_plugin_state*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    guiExtension = static_cast<const clap_plugin_gui*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
    mainInputChannels = mainPortChannels (plugin, true);
    mainOutputChannels = mainPortChannels (plugin, false);
}

// Reverse order of construction: stop, deactivate and destroy the plug-in, then deinit the entry,
// then unload the library, each step only if it was reached.
ClapModule::~ClapModule()
{
    if (plugin != nullptr)
    {
        stopProcessing();
        deactivate();
        plugin->destroy (plugin);
    }

    if (entry != nullptr)
        entry->deinit();

    if (library != nullptr)
        dlclose (library);
}

// The main thread is whichever thread constructed the module; during start, stop or process it
// counts as the audio thread instead.
bool ClapModule::onMainThread() const
{
    return std::this_thread::get_id() == mainThread && ! inProcess;
}

// The tables are static and shared by all modules; each callback finds its own module through of.
// Callbacks meant for the main thread add one to nonMainThreadCalls when called while inProcess.
const void* ClapModule::getExtension (const clap_host*, const char* id)
{
    static const clap_host_latency latency { [] (const clap_host* h)
                                             {
                                                 ++of (h).latencyChanges;
                                                 of (h).nonMainThreadCalls += of (h).onMainThread() ? 0 : 1;
                                             } };
    static const clap_host_params params {
        [] (const clap_host* h, clap_param_rescan_flags) { of (h).nonMainThreadCalls += of (h).onMainThread() ? 0 : 1; },
        [] (const clap_host* h, clap_id, clap_param_clear_flags) { of (h).nonMainThreadCalls += of (h).onMainThread() ? 0 : 1; },
        [] (const clap_host*) {}
    };
    static const clap_host_state state { [] (const clap_host* h) { of (h).nonMainThreadCalls += of (h).onMainThread() ? 0 : 1; } };
    // The second function answers the audio-thread check: true exactly while inProcess.
    static const clap_host_thread_check threadCheck { [] (const clap_host* h) { return of (h).onMainThread(); },
                                                      [] (const clap_host* h) { return of (h).inProcess; } };
    static const clap_host_log log { [] (const clap_host*, clap_log_severity, const char*) {} };
    static const clap_host_timer_support timerSupport {
        [] (const clap_host* h, uint32_t, clap_id* id)
        {
            auto& timers = of (h).timers;
            *id = timers.empty() ? 1 : timers.back() + 1;
            timers.push_back (*id);
            return true;
        },
        [] (const clap_host* h, clap_id id)
        {
            auto& timers = of (h).timers;
            timers.erase (std::remove (timers.begin(), timers.end(), id), timers.end());
            return true;
        }
    };
    static const clap_host_posix_fd_support fdSupport {
        [] (const clap_host* h, int fd, clap_posix_fd_flags_t)
        {
            // Flags are ignored; idle only polls for read readiness, and modify accepts without
            // changing anything.
            of (h).fds.push_back (fd);
            return true;
        },
        [] (const clap_host*, int, clap_posix_fd_flags_t) { return true; },
        [] (const clap_host* h, int fd)
        {
            auto& fds = of (h).fds;
            fds.erase (std::remove (fds.begin(), fds.end(), fd), fds.end());
            return true;
        }
    };
    static const clap_host_gui gui {
        [] (const clap_host*) {},
        [] (const clap_host* h, uint32_t width, uint32_t height)
        {
            // Recorded for the test to inspect, and always granted.
            of (h).requestedWidth = width;
            of (h).requestedHeight = height;
            return true;
        },
        [] (const clap_host*) { return true; },
        [] (const clap_host*) { return true; },
        [] (const clap_host*, bool) {}
    };

    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latency;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
        return &threadCheck;
    if (std::strcmp (id, CLAP_EXT_LOG) == 0)
        return &log;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupport;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &fdSupport;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &gui;
    return nullptr;
}

// Refuses when creation failed or already active; the plug-in is offered 1 to maxFrames frames per
// block.
bool ClapModule::activate (double sampleRate, uint32_t maxFrames)
{
    if (plugin == nullptr || active)
        return false;

    // Stores the plug-in's answer, so deactivate calls the plug-in only after a successful
    // activate.
    active = plugin->activate (plugin, sampleRate, 1, maxFrames);
    return active;
}

void ClapModule::deactivate()
{
    if (active)
        plugin->deactivate (plugin);
    active = false;
}

bool ClapModule::startProcessing()
{
    if (! active || processing)
        return false;

    // Raised around the call so callbacks made inside it count as audio-thread calls.
    inProcess = true;
    processing = plugin->start_processing (plugin);
    inProcess = false;
    return processing;
}

void ClapModule::stopProcessing()
{
    if (! processing)
        return;

    inProcess = true;
    plugin->stop_processing (plugin);
    inProcess = false;
    processing = false;
}

clap_process_status ClapModule::process (const std::vector<float*>& inputs, const std::vector<float*>& outputs, uint32_t frames,
                                         const std::vector<ParameterEvent>& events)
{
    if (! processing)
        return CLAP_PROCESS_ERROR;

    // The events stay in the file-scope buffer until the call returns.
    fillEvents (events);

    clap_audio_buffer input {}, output {};
    input.data32 = const_cast<float**> (inputs.data());
    input.channel_count = (uint32_t) inputs.size();
    output.data32 = const_cast<float**> (outputs.data());
    output.channel_count = (uint32_t) outputs.size();

    clap_process block {};
    block.steady_time = steadyTime;
    block.frames_count = frames;
    block.audio_inputs = &input;
    block.audio_outputs = &output;
    // A single main port in each direction, or none when the vector is empty; the caller's pointer
    // vectors must stay alive through the call.
    block.audio_inputs_count = inputs.empty() ? 0 : 1;
    block.audio_outputs_count = outputs.empty() ? 0 : 1;
    block.in_events = &inputEvents;
    block.out_events = &outputEvents;

    inProcess = true;
    const auto status = plugin->process (plugin, &block);
    inProcess = false;
    // Advances even when the plug-in reports an error: 512-frame blocks get steady times 0, 512,
    // 1024 and so on.
    steadyTime += frames;
    numBlockEvents = 0;
    return status;
}

std::vector<ParameterInfo> ClapModule::parameters() const
{
    std::vector<ParameterInfo> list;
    if (paramsExtension == nullptr)
        return list;

    for (uint32_t i = 0, n = paramsExtension->count (plugin); i < n; ++i)
    {
        clap_param_info info {};
        // Entries whose get_info fails are skipped, so the list can be shorter than count.
        if (paramsExtension->get_info (plugin, i, &info))
            list.push_back ({ info.id, std::string (info.name, strnlen (info.name, sizeof (info.name))), info.min_value, info.max_value,
                              info.default_value, info.flags });
    }
    return list;
}

bool ClapModule::value (clap_id id, double& result) const
{
    return paramsExtension != nullptr && paramsExtension->get_value (plugin, id, &result);
}

std::string ClapModule::valueText (clap_id id, double value) const
{
    char text[CLAP_NAME_SIZE] {};
    // The same text stands for a missing extension and for a refused conversion.
    if (paramsExtension == nullptr || ! paramsExtension->value_to_text (plugin, id, value, text, sizeof (text)))
        return "(no text)";
    return std::string (text, strnlen (text, sizeof (text)));
}

void ClapModule::flush (const std::vector<ParameterEvent>& events)
{
    if (paramsExtension == nullptr)
        return;

    fillEvents (events);
    // inProcess is not raised here, so callbacks during flush count as main-thread calls.
    paramsExtension->flush (plugin, &inputEvents, &outputEvents);
    numBlockEvents = 0;
}

uint32_t ClapModule::latency() const
{
    return latencyExtension != nullptr ? latencyExtension->get (plugin) : 0;
}

bool ClapModule::saveState (std::vector<uint8_t>& block) const
{
    // Cleared so the block holds only this save.
    block.clear();
    const clap_ostream stream { &block, writeTo };
    return stateExtension != nullptr && stateExtension->save (plugin, &stream);
}

bool ClapModule::loadState (const std::vector<uint8_t>& block)
{
    ReadStream source { block };
    const clap_istream stream { &source, readFrom };
    return stateExtension != nullptr && stateExtension->load (plugin, &stream);
}

void ClapModule::idle()
{
    if (plugin == nullptr)
        return;

    // exchange collapses any number of requests since the last idle into one on_main_thread call.
    if (callbackRequests.exchange (0) > 0)
        plugin->on_main_thread (plugin);

    if (const auto* fdHandler = static_cast<const clap_plugin_posix_fd_support*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT)))
        for (const auto fd : std::vector<int> (fds))
        {
            pollfd ready { fd, POLLIN, 0 };
            // A timeout of 0 never blocks; only readable descriptors are handed on.
            if (poll (&ready, 1, 0) > 0)
                fdHandler->on_fd (plugin, fd, CLAP_POSIX_FD_READ);
        }

    if (const auto* timerHandler = static_cast<const clap_plugin_timer_support*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT)))
        for (const auto id : std::vector<clap_id> (timers))
            timerHandler->on_timer (plugin, id);
}

} // namespace tarvock::clap_testing
