#include "ClapHost.h"

#include "HostedPlugin.h"
#include "VirtualDisplay.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

using namespace tarvock::host;
using tarvock::clap_testing::ClapModule;
using tarvock::clap_testing::ParameterEvent;
using tarvock::clap_testing::ParameterInfo;

namespace
{
constexpr double clapRate = 48000.0;
constexpr uint32_t clapBlock = 512;

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;
    return true;
}

/** Plays the buffer through the plug-in in blocks, the way a host hands it separate input and
    output buffers; the output replaces the buffer. The first block carries the given events.
    Returns false when the plug-in reports an error or gives a non-finite sample. */
bool play (ClapModule& module, juce::AudioBuffer<float>& audio, uint32_t block = clapBlock, const std::vector<ParameterEvent>& firstEvents = {})
{
    const auto channels = (int) module.outputChannels();
    juce::AudioBuffer<float> output (channels, audio.getNumSamples());
    std::vector<float*> ins ((size_t) module.inputChannels()), outs ((size_t) channels);

    for (int start = 0; start < audio.getNumSamples(); start += (int) block)
    {
        const auto n = (uint32_t) juce::jmin ((int) block, audio.getNumSamples() - start);
        for (size_t ch = 0; ch < ins.size(); ++ch)
            ins[ch] = audio.getWritePointer ((int) ch, start);
        for (size_t ch = 0; ch < outs.size(); ++ch)
            outs[ch] = output.getWritePointer ((int) ch, start);

        if (module.process (ins, outs, n, start == 0 ? firstEvents : std::vector<ParameterEvent> {}) == CLAP_PROCESS_ERROR)
            return false;
    }

    audio = output;
    return allFinite (audio);
}

std::unique_ptr<ClapModule> loadTarvock()
{
    auto module = std::make_unique<ClapModule> (TARVOCK_CLAP_MODULE);
    EXPECT_TRUE (module->ok()) << module->error();
    return module->ok() ? std::move (module) : nullptr;
}

/** The plug-in's own block inside what a VST3 host stores for it (the component's state). */
std::vector<uint8_t> vst3ComponentState (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml != nullptr && xml->getChildByName ("IComponent") != nullptr)
        component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());

    const auto* bytes = static_cast<const uint8_t*> (component.getData());
    return { bytes, bytes + component.getSize() };
}

} // namespace

// What a CLAP host lists: the same 54 parameters as every other format, in real units (ms, dB,
// %) with our own value texts, and our `bypass` as the host's bypass switch.
TEST (ClapTarvock, ParametersHaveRealRangesTextsAndOneBypass)
{
    auto module = loadTarvock();
    ASSERT_NE (module, nullptr);
    EXPECT_STREQ (module->descriptor()->id, "audio.kelvar.tarvock");

    const auto params = module->parameters();
    const auto expected = expectedParameters();
    ASSERT_EQ (params.size(), expected.size());
    ASSERT_EQ ((int) params.size(), numParameters);

    int bypassFlagged = 0;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& p = params[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.id.toStdString());

        EXPECT_EQ (juce::String (p.name), e.name);
        EXPECT_DOUBLE_EQ (p.min, e.start);
        EXPECT_DOUBLE_EQ (p.max, e.end);
        EXPECT_NEAR (p.defaultValue, e.defaultValue, 1e-4);
        EXPECT_TRUE (p.flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ ((p.flags & CLAP_PARAM_IS_STEPPED) != 0, e.isSwitch);

        double current = -1;
        ASSERT_TRUE (module->value (p.id, current));
        EXPECT_NEAR (current, e.defaultValue, 1e-4);

        for (const auto v : { e.defaultValue, otherValue (e), e.start, e.end })
            EXPECT_EQ (juce::String (module->valueText (p.id, v)), e.text (v)) << "at " << v;

        if (p.flags & CLAP_PARAM_IS_BYPASS)
        {
            ++bypassFlagged;
            EXPECT_EQ (e.id, "bypass");
        }
    }
    EXPECT_EQ (bypassFlagged, 1);
}

// The latency follows the rate; an active plug-in cannot change it on its own, so it asks the
// host for a restart and announces the change at the next activation.
TEST (ClapTarvock, LatencyIsReportedAndItsChangeAnnounced)
{
    auto module = loadTarvock();
    ASSERT_NE (module, nullptr);
    ASSERT_TRUE (module->hasLatency());

    const std::pair<double, uint32_t> rates[] { { 44100.0, 1360 }, { 48000.0, 1476 }, { 96000.0, 2903 }, { 44100.0, 1360 } };
    uint32_t previous = 0;

    for (const auto& [rate, latency] : rates)
    {
        SCOPED_TRACE (std::to_string (rate));
        const int restartsBefore = module->restartRequests, changesBefore = module->latencyChanges;
        ASSERT_TRUE (module->activate (rate, clapBlock));
        module->idle();
        EXPECT_EQ (module->latency(), latency);

        if (latency != previous)
        {
            EXPECT_GT (module->restartRequests, restartsBefore);
            // The host restarts: the next activation announces the new latency.
            module->deactivate();
            ASSERT_TRUE (module->activate (rate, clapBlock));
            EXPECT_GT (module->latencyChanges, changesBefore);
            EXPECT_EQ (module->latency(), latency);
        }

        module->deactivate();
        previous = latency;
    }
}

// A session moved from the VST3 to the CLAP keeps its sound: the VST3's saved state loads in the
// CLAP, gives the same values, and the same input comes out sample for sample the same.
TEST (ClapTarvock, LoadsTheVst3StateAndSoundsTheSame)
{
    const auto expected = expectedParameters();
    juce::String error;

    // A VST3 in a session with its knobs turned, as a DAW saves it.
    auto lived = loadFormat (PluginFormat::vst3, clapRate, (int) clapBlock);
    ASSERT_NE (lived, nullptr);
    const auto vst3Params = lived->getParameters();
    ASSERT_EQ (vst3Params.size(), numParameters);
    for (size_t i = 0; i < expected.size(); ++i)
        if (! expected[i].isSwitch)
        {
            const auto& e = expected[i];
            const auto plain = otherValue (e);
            const auto normalisedValue = e.id == "release" ? std::pow ((plain - e.start) / (e.end - e.start), 0.6f)
                                                           : (plain - e.start) / (e.end - e.start);
            vst3Params[(int) i]->setValueNotifyingHost (normalisedValue);
        }
    processSilence (*lived, 4);
    settle();

    juce::MemoryBlock hostState;
    lived->getStateInformation (hostState);
    const auto componentState = vst3ComponentState (hostState);
    ASSERT_GT (componentState.size(), 8u);

    // The VST3 reopened from that state, and the CLAP given the same block.
    auto vst3 = PluginHost::get().load (PluginFormat::vst3, clapRate, (int) clapBlock, error);
    ASSERT_NE (vst3, nullptr) << error;
    vst3->enableAllBuses();
    vst3->setRateAndBufferSizeDetails (clapRate, (int) clapBlock);
    vst3->setStateInformation (hostState.getData(), (int) hostState.getSize());
    settle();
    prepare (*vst3, clapRate, (int) clapBlock);

    auto clap = loadTarvock();
    ASSERT_NE (clap, nullptr);
    ASSERT_TRUE (clap->loadState (componentState));

    const auto clapParams = clap->parameters();
    ASSERT_EQ (clapParams.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        double value = -1;
        ASSERT_TRUE (clap->value (clapParams[i].id, value));
        EXPECT_NEAR (value, expected[i].isSwitch ? expected[i].defaultValue : otherValue (expected[i]), expected[i].interval * 0.01)
            << expected[i].id;
    }

    // The CLAP saves the very block the VST3 wraps in its own trailer.
    std::vector<uint8_t> clapState;
    ASSERT_TRUE (clap->saveState (clapState));
    ASSERT_LE (clapState.size(), componentState.size());
    EXPECT_TRUE (std::equal (clapState.begin(), clapState.end(), componentState.begin()));

    ASSERT_TRUE (clap->activate (clapRate, clapBlock));
    ASSERT_TRUE (clap->startProcessing());
    EXPECT_EQ ((int) clap->latency(), vst3->getLatencySamples());

    const auto input = noise (2, (int) clapRate, 9);
    auto fromVst3 = input, fromClap = input;
    ASSERT_TRUE (process (*vst3, fromVst3, (int) clapBlock));
    ASSERT_TRUE (play (*clap, fromClap));

    // Past the latency the plug-in's sound is there to compare, not silence.
    EXPECT_GT (fromVst3.getRMSLevel (0, input.getNumSamples() / 2, input.getNumSamples() / 2), 0.01f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (fromClap.getSample (ch, i), fromVst3.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

// A saved state brings back every value and saves as the same bytes; a damaged or foreign block
// changes nothing.
TEST (ClapTarvock, StateRoundTripsAndDamagedBlocksChangeNothing)
{
    const auto expected = expectedParameters();
    auto original = loadTarvock();
    ASSERT_NE (original, nullptr);
    const auto params = original->parameters();
    ASSERT_EQ (params.size(), expected.size());

    std::vector<ParameterEvent> changes;
    for (size_t i = 0; i < expected.size(); ++i)
        changes.push_back ({ params[i].id, otherValue (expected[i]) });
    original->flush (changes);

    std::vector<uint8_t> saved;
    ASSERT_TRUE (original->saveState (saved));

    auto reopened = loadTarvock();
    ASSERT_NE (reopened, nullptr);
    ASSERT_TRUE (reopened->loadState (saved));

    const auto valuesOf = [&] (ClapModule& module)
    {
        std::vector<double> values;
        for (const auto& p : params)
        {
            double v = std::nan ("");
            module.value (p.id, v);
            values.push_back (v);
        }
        return values;
    };

    const auto restored = valuesOf (*reopened);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (restored[i], otherValue (expected[i]), expected[i].interval * 0.01) << expected[i].id;

    std::vector<uint8_t> again;
    ASSERT_TRUE (reopened->saveState (again));
    EXPECT_EQ (again, saved);

    std::vector<uint8_t> cut (saved.begin(), saved.begin() + (long) saved.size() / 2), garbage (saved.size());
    juce::Random random (3);
    for (auto& b : garbage)
        b = (uint8_t) random.nextInt (256);
    auto wrongLength = saved;
    wrongLength[4] = 0xff;
    wrongLength[7] = 0x7f;

    for (const auto* damaged : { &cut, &garbage, &wrongLength })
    {
        reopened->loadState (*damaged);
        EXPECT_EQ (valuesOf (*reopened), restored);
        ASSERT_TRUE (reopened->saveState (again));
        EXPECT_EQ (again, saved);
    }

    ASSERT_TRUE (reopened->activate (clapRate, clapBlock));
    ASSERT_TRUE (reopened->startProcessing());
    auto audio = noise (2, 8 * (int) clapBlock, 4);
    EXPECT_TRUE (play (*reopened, audio));
}

// Values no parameter can take, and a parameter that does not exist, from a faulty host or a
// damaged automation lane: each value lands in its parameter's range (the framework takes a
// non-number as the range's start), an unknown parameter is ignored, and the sound stays finite.
TEST (ClapTarvock, HostileParameterEventsStayInRange)
{
    auto module = loadTarvock();
    ASSERT_NE (module, nullptr);
    const auto params = module->parameters();
    ASSERT_FALSE (params.empty());
    constexpr clap_id unknown = 0x7fff1234;

    ASSERT_TRUE (module->activate (clapRate, clapBlock));
    ASSERT_TRUE (module->startProcessing());

    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : { std::nan (""), inf, -inf, 1e9, -1e9 })
    {
        SCOPED_TRACE (std::to_string (bad));
        std::vector<ParameterEvent> events { { unknown, 1.0 } };
        for (const auto& p : params)
            events.push_back ({ p.id, bad });

        auto audio = noise (2, 8 * (int) clapBlock, 6);
        ASSERT_TRUE (play (*module, audio, clapBlock, events));

        for (const auto& p : params)
        {
            double v = std::nan ("");
            ASSERT_TRUE (module->value (p.id, v));
            EXPECT_TRUE (p.min <= v && v <= p.max) << p.name << " is " << v;
            EXPECT_EQ (module->valueText (p.id, bad), module->valueText (p.id, std::isnan (bad) ? p.min : std::clamp (bad, p.min, p.max))) << p.name;
        }
    }

    double v = 0;
    EXPECT_FALSE (module->value (unknown, v));
}

// The host's bypass switch is our aligned bypass: the input comes out delayed by the reported
// latency, so the track does not jump in time.
TEST (ClapTarvock, HostBypassIsTheInputDelayedByTheLatency)
{
    auto module = loadTarvock();
    ASSERT_NE (module, nullptr);

    clap_id bypass = CLAP_INVALID_ID;
    for (const auto& p : module->parameters())
        if (p.flags & CLAP_PARAM_IS_BYPASS)
            bypass = p.id;
    ASSERT_NE (bypass, CLAP_INVALID_ID);

    ASSERT_TRUE (module->activate (clapRate, clapBlock));
    ASSERT_TRUE (module->startProcessing());
    const auto latency = (int) module->latency();
    ASSERT_GT (latency, 0);

    // Switched on with the first block, as a host does when playback starts bypassed.
    const auto input = noise (2, latency + 8 * (int) clapBlock, 3);
    auto audio = input;
    ASSERT_TRUE (play (*module, audio, clapBlock, { { bypass, 1.0 } }));

    double value = 0;
    ASSERT_TRUE (module->value (bypass, value));
    EXPECT_EQ (value, 1.0);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i - latency)) << "channel " << ch << " sample " << i;
}

// A real-time audio thread must never wait for the heap: starting and every block, the first
// after each activation included, allocate nothing, also while parameters are automated.
// (Run in a process of its own, as ctest does, the very first block of the process counts too.)
TEST (ClapTarvock, NothingIsAllocatedOnTheAudioThreadFromTheFirstBlock)
{
    if (! ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are counted in plain builds only";

    auto module = loadTarvock();
    ASSERT_NE (module, nullptr);
    const auto params = module->parameters();
    const auto expected = expectedParameters();
    ASSERT_EQ (params.size(), expected.size());

    for (const auto rate : { 44100.0, 96000.0 })
        for (const uint32_t block : { 1u, 64u, 512u, 1024u })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, blocks of " + std::to_string (block));
            ASSERT_TRUE (module->activate (rate, block));
            module->idle();

            auto audio = noise (2, (int) (runSeconds * rate), (int) block);
            juce::AudioBuffer<float> output (2, audio.getNumSamples());
            std::vector<float*> ins (2), outs (2);
            std::vector<ParameterEvent> automation (1), none;
            std::int64_t allocations = 0;

            {
                ScopedAllocationCounter counter;
                ASSERT_TRUE (module->startProcessing());
                allocations += counter.count();
            }

            for (int start = 0, n = 0; start + (int) block <= audio.getNumSamples(); start += (int) block, ++n)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    ins[(size_t) ch] = audio.getWritePointer (ch, start);
                    outs[(size_t) ch] = output.getWritePointer (ch, start);
                }

                // Every eighth block one parameter moves, the switches included.
                const auto index = (size_t) (n / 8) % expected.size();
                automation[0] = { params[index].id, (n / 8) % 2 == 0 ? otherValue (expected[index]) : expected[index].defaultValue };

                ScopedAllocationCounter counter;
                module->process (ins, outs, block, n % 8 == 0 ? automation : none);
                allocations += counter.count();
            }

            module->stopProcessing();
            module->deactivate();
            EXPECT_EQ (allocations, 0);
            EXPECT_TRUE (allFinite (output));
        }

    // Nor did the audio thread call what a host answers on its main thread only.
    EXPECT_EQ (module->nonMainThreadCalls, 0);
}

namespace
{
/** The host's main loop for a while: its own messages and the plug-in's timers and events. */
void runMainLoop (ClapModule& module, int milliseconds)
{
    for (int elapsed = 0; elapsed < milliseconds; elapsed += 20)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        module.idle();
    }
}

/** The overview's background as the window shows it at a zoom, from the normal or the large set. */
juce::Image background (float zoom, bool large)
{
    const auto file = juce::File (TARVOCK_ASSET_IMAGES).getChildFile (large ? "background_overview_2x.jpg" : "background_overview.jpg");
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    juce::Image out (juce::Image::RGB, juce::roundToInt (980 * zoom), juce::roundToInt (409 * zoom), true);
    juce::Graphics g (out);
    g.addTransform (juce::AffineTransform::scale (zoom));
    g.drawImage (picture, 0, 0, 980, 409, 0, 0, picture.getWidth(), picture.getHeight());
    return out;
}

/** Mean difference per colour channel over the title bar (lettering and grain) at a zoom. */
double titleBarDifference (const juce::Image& shown, const juce::Image& expected, float zoom)
{
    const auto area = juce::Rectangle<float> (20, 3, 940, 43).transformedBy (juce::AffineTransform::scale (zoom)).toNearestInt();
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = shown.getPixelAt (x, y), q = expected.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    return sum / (3.0 * area.getWidth() * area.getHeight());
}

/** Reads the screen until the window shows the expected picture (a busy machine paints late). */
double shownDifference (ClapModule& module, const juce::Component& hostWindow, float zoom)
{
    const auto expected = background (zoom, zoom > 1.0f);
    double difference = 255.0;
    for (int attempt = 0; attempt < 15 && difference >= 1.0; ++attempt)
    {
        runMainLoop (module, 200);
        const auto shown = captureScreen (hostWindow.getScreenBounds().withSize (expected.getWidth(), expected.getHeight()));
        if (! shown.isValid())
            break;
        difference = titleBarDifference (shown, expected, zoom);
    }
    return difference;
}
} // namespace

// The editor embedded in a host's window (X11), as a DAW shows it: it opens at its size, the host
// can resize it (the proportions stay, the pictures switch to the large set), the zoom comes back
// with the session, and the host's display scale enlarges it. Needs a display; ctest runs it on a virtual one with the other editor
// checks (HostEditorOnVirtualDisplay).
TEST (ClapHostEditor, OpensEmbeddedResizesAndKeepsZoomAndScale)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display; the editor checks run under xvfb-run as HostEditorOnVirtualDisplay";

    auto module = loadTarvock();
    ASSERT_NE (module, nullptr);
    const auto* gui = module->gui();
    const auto* plugin = module->instance();
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, false));

    juce::Component hostWindow;
    hostWindow.setOpaque (true);
    hostWindow.setBounds (0, 0, 2000, 900);
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);
    runMainLoop (*module, 100);

    // As a host opens the window: created, told the display's scale, embedded, shown.
    const auto open = [&] (double scale = 1.0)
    {
        clap_window window { CLAP_WINDOW_API_X11, {} };
        window.x11 = (clap_xwnd) (juce::pointer_sized_uint) hostWindow.getWindowHandle();
        return gui->create (plugin, CLAP_WINDOW_API_X11, false) && gui->set_scale (plugin, scale)
            && gui->set_parent (plugin, &window) && gui->show (plugin);
    };

    ASSERT_TRUE (open());
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->get_size (plugin, &width, &height));
    EXPECT_EQ (width, 980u);
    EXPECT_EQ (height, 409u);
    EXPECT_TRUE (gui->can_resize (plugin));
    EXPECT_LT (shownDifference (*module, hostWindow, 1.0f), 1.0);

    // The host drags the corner: the proportions stay, and 200 % is granted as asked.
    width = 1500, height = 818;
    ASSERT_TRUE (gui->adjust_size (plugin, &width, &height));
    EXPECT_EQ (width, 1960u);
    EXPECT_EQ (height, 818u);
    ASSERT_TRUE (gui->set_size (plugin, width, height));
    runMainLoop (*module, 200);
    ASSERT_TRUE (gui->get_size (plugin, &width, &height));
    EXPECT_EQ (width, 1960u);
    EXPECT_EQ (height, 818u);
    EXPECT_LT (shownDifference (*module, hostWindow, 2.0f), 1.0);

    gui->destroy (plugin);
    runMainLoop (*module, 100);

    // The zoom is part of the session: a reopened project opens the window at 200 %.
    std::vector<uint8_t> state;
    ASSERT_TRUE (module->saveState (state));
    module = loadTarvock();
    ASSERT_NE (module, nullptr);
    ASSERT_TRUE (module->loadState (state));
    gui = module->gui();
    plugin = module->instance();
    ASSERT_TRUE (open());
    ASSERT_TRUE (gui->get_size (plugin, &width, &height));
    EXPECT_EQ (width, 1960u);
    EXPECT_EQ (height, 818u);
    gui->destroy (plugin);
    runMainLoop (*module, 100);

    // The host's display scale multiplies the zoom: a new instance at 100 % on a scale of 2 shows
    // the large pictures at twice the size.
    module = loadTarvock();
    ASSERT_NE (module, nullptr);
    gui = module->gui();
    plugin = module->instance();
    ASSERT_TRUE (open (2.0));
    runMainLoop (*module, 200);
    ASSERT_TRUE (gui->get_size (plugin, &width, &height));
    EXPECT_EQ (width, 1960u);
    EXPECT_EQ (height, 818u);
    EXPECT_LT (shownDifference (*module, hostWindow, 2.0f), 1.0);
    gui->destroy (plugin);
    runMainLoop (*module, 100);
}

// The control: a CLAP plug-in from Debian's archive through the same host, so a fault of the
// host cannot pass for one of the plug-in. It must load, list sane parameters that follow
// changes both outside and inside processing, and process.
TEST (ClapControl, ArchivePluginLoadsListsParametersAndProcesses)
{
    ClapModule module (TARVOCK_CLAP_CONTROL);
    ASSERT_TRUE (module.ok()) << module.error();
    ASSERT_EQ (module.outputChannels(), 2u);

    const auto params = module.parameters();
    ASSERT_FALSE (params.empty());

    const ParameterInfo* continuous = nullptr;
    for (const auto& p : params)
    {
        SCOPED_TRACE (p.name);
        EXPECT_FALSE (p.name.empty());
        EXPECT_LE (p.min, p.defaultValue);
        EXPECT_LE (p.defaultValue, p.max);

        double v = std::nan ("");
        ASSERT_TRUE (module.value (p.id, v));
        EXPECT_TRUE (p.min <= v && v <= p.max);
        EXPECT_NE (module.valueText (p.id, v), "(no text)");

        if (continuous == nullptr && ! (p.flags & CLAP_PARAM_IS_STEPPED) && p.max > p.min)
            continuous = &p;
    }
    ASSERT_NE (continuous, nullptr);

    const auto at = [&] (double fraction) { return continuous->min + fraction * (continuous->max - continuous->min); };
    double v = 0;
    module.flush ({ { continuous->id, at (0.25) } });
    ASSERT_TRUE (module.value (continuous->id, v));
    EXPECT_NEAR (v, at (0.25), 1e-3 * (continuous->max - continuous->min));

    ASSERT_TRUE (module.activate (clapRate, clapBlock));
    EXPECT_LT (module.latency(), (uint32_t) clapRate);
    ASSERT_TRUE (module.startProcessing());

    auto audio = noise (2, (int) clapRate / 2, 5);
    const auto inputLevel = audio.getRMSLevel (0, 0, audio.getNumSamples());
    ASSERT_TRUE (play (module, audio, clapBlock, { { continuous->id, at (0.75) } }));
    EXPECT_TRUE (allFinite (audio));
    EXPECT_GT (audio.getRMSLevel (0, audio.getNumSamples() / 2, audio.getNumSamples() / 2), inputLevel * 0.01f);

    ASSERT_TRUE (module.value (continuous->id, v));
    EXPECT_NEAR (v, at (0.75), 1e-3 * (continuous->max - continuous->min));
}
