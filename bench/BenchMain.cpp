#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// Benchmarks of the whole processor need an initialised framework with a message manager, as the tests do.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
