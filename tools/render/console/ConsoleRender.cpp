#include "ConsoleRender.h"

#include "InputFile.h"
#include "OutputChecks.h"
#include "ParameterSettings.h"
#include "PluginLoader.h"
#include "Render.h"
#include "RenderError.h"
#include "ResponseReport.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <numeric>
#include <sched.h>
#include <thread>

namespace ConsoleRender
{
    namespace
    {
        struct Stem
        {
            juce::File input, output;
            int numChannels = 0;
            double sampleRate = 0.0;
            juce::int64 length = 0;
            int pair = 0;
            juce::String pairText;
            juce::String note; // said once nothing is refused any more
            std::unique_ptr<Render::OutputFile> file; // moved into place when everything is done
            Render::Result result;
        };

        // The cores this process may run on, which is what a user who limits them means.
        int availableCores()
        {
            cpu_set_t cores;

            if (sched_getaffinity (0, sizeof (cores), &cores) == 0)
                return juce::jmax (1, CPU_COUNT (&cores));

            return juce::jmax (1, (int) std::thread::hardware_concurrency());
        }

        // Opens every stem once to refuse what cannot be rendered; the readers are closed
        // again so that memory does not grow with the number of stems.
        std::vector<Stem> inspectStems (const RenderOptions& options)
        {
            std::vector<Stem> stems;

            for (const auto& input : options.stems)
            {
                const auto opened = openInput (input);

                Stem stem;
                stem.input = input;
                stem.note = shortfallNote (input, opened);
                stem.numChannels = (int) opened.reader->numChannels;
                stem.sampleRate = opened.reader->sampleRate;
                stem.length = opened.length;
                stem.output = options.outputFolder->getChildFile (input.getFileNameWithoutExtension() + ".wav");

                if (! stems.empty() && stem.sampleRate != stems.front().sampleRate)
                    throw RenderError ("the stems have different sample rates: " + stems.front().input.getFullPathName()
                                       + " is at " + juce::String (stems.front().sampleRate) + " Hz, "
                                       + input.getFullPathName() + " at " + juce::String (stem.sampleRate)
                                       + " Hz; convert them to one rate first");

                for (const auto& other : stems)
                    if (other.output == stem.output)
                        throw RenderError (other.input.getFullPathName() + " and " + input.getFullPathName()
                                           + " would both be written to " + stem.output.getFullPathName()
                                           + "; rename one of them");

                stems.push_back (std::move (stem));
            }

            return stems;
        }

        void checkOutputs (const RenderOptions& options, const std::vector<Stem>& stems)
        {
            const auto& folder = *options.outputFolder;

            if (folder.existsAsFile())
                throw RenderError ("cannot create the folder " + folder.getFullPathName() + ": a file has that name");

            for (const auto& stem : stems)
                OutputChecks::check (stem.output, "output", options, options.stems);

            if (options.mix.has_value())
            {
                if (! options.mix->hasFileExtension ("wav"))
                    throw RenderError ("the mix " + options.mix->getFullPathName()
                                       + " must be a .wav file (WAV is the only output format)");

                for (const auto& stem : stems)
                    if (OutputChecks::sameFile (*options.mix, stem.output))
                        throw RenderError ("the mix " + options.mix->getFullPathName() + " is the output of "
                                           + stem.input.getFullPathName() + "; choose another name");

                OutputChecks::check (*options.mix, "mix", options, options.stems);
            }

            // Being .csv or .png, it is never one of the .wav files written here.
            if (options.response.has_value())
                OutputChecks::check (*options.response, "response file", options, options.stems);
        }

        // The output folder, created with any missing parents, and removed again (only
        // what this run created, and only while empty) unless the run succeeds.
        class OutputFolder
        {
        public:
            ~OutputFolder()
            {
                if (! kept)
                    for (const auto& folder : created) // deepest first
                        if (folder.isDirectory())
                            folder.deleteFile();
            }

            void create (const juce::File& folder)
            {
                for (auto missing = folder; ! missing.exists() && missing != missing.getParentDirectory();
                     missing = missing.getParentDirectory())
                    created.push_back (missing);

                if (const auto result = folder.createDirectory(); result.failed() || ! folder.isDirectory())
                    throw RenderError ("cannot create the folder " + folder.getFullPathName() + ": "
                                       + (result.failed() ? result.getErrorMessage() : juce::String ("unknown error")));
            }

            void keep() { kept = true; }

        private:
            std::vector<juce::File> created;
            bool kept = false;
        };

        std::vector<RenderOptions::Setting> settingsFor (const RenderOptions& options, const Stem& stem)
        {
            auto settings = options.settings;
            settings.push_back ({ "channel", juce::String (stem.pair) });
            return settings;
        }

        // Renders one stem on a worker thread with an instance already set up for it.
        void renderStem (Stem& stem,
                         juce::AudioPluginInstance& instance,
                         const RenderOptions& options,
                         const Render::Progress& progress)
        {
            auto opened = openInput (stem.input);
            const auto length = juce::jmin (stem.length, opened.length);
            Render::WavWriter writer (stem.file->temporary(), stem.sampleRate, stem.numChannels, options.bitDepth);

            const Render::Source source = [&] (juce::AudioBuffer<float>& block, juce::int64 position)
            {
                if (! opened.reader->read (&block, 0, block.getNumSamples(), position, true, true))
                    throw std::runtime_error ("reading " + stem.input.getFullPathName().toStdString()
                                              + " failed at sample " + std::to_string (position));
            };

            stem.result = Render::run (instance, source, stem.numChannels, length, stem.sampleRate, options.blockSize,
                                       writer.get(), progress);
            writer.finish();
        }

        // Workers take the next stem as soon as they are free, so long and short stems
        // share the cores well. Instances are set up on this thread, the message thread,
        // as a host does; workers only process, as a host's audio threads do.
        class Scheduler
        {
        public:
            Scheduler (std::vector<Stem>& stemsToRender,
                       std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instancesToUse,
                       const RenderOptions& optionsToUse,
                       const std::atomic<bool>& interruptedFlag)
                : stems (stemsToRender), instances (instancesToUse), options (optionsToUse), interrupted (interruptedFlag)
            {
            }

            void run (Render::ProgressBar& bar, std::atomic<juce::int64>& done)
            {
                progress.cancelled = &stopping;
                progress.done = &done;

                // Worker 0 first: its instance is loaded already.
                for (auto worker = instances.size(); worker-- > 0;)
                    idle.push_back (worker);

                for (size_t worker = 0; worker < instances.size(); ++worker)
                    threads.emplace_back ([this, worker] { work (worker); });

                // Longest first, so that no long stem is left to run alone at the end.
                std::vector<size_t> order (stems.size());
                std::iota (order.begin(), order.end(), size_t { 0 });
                std::stable_sort (order.begin(), order.end(),
                                  [this] (size_t a, size_t b) { return stems[a].length > stems[b].length; });

                size_t next = 0;
                std::unique_lock lock (mutex);

                while (true)
                {
                    if (interrupted.load())
                        stopping = true;

                    if (stopping || next == stems.size())
                    {
                        if (idle.size() == instances.size())
                            break;
                    }
                    else if (! idle.empty())
                    {
                        const auto worker = idle.back();
                        idle.pop_back();
                        lock.unlock();
                        startStem (worker, order[next++]);
                        lock.lock();
                        continue;
                    }

                    changed.wait_for (lock, std::chrono::milliseconds (50));
                    lock.unlock();
                    bar.update (done.load());
                    lock.lock();
                }

                quitting = true;
                lock.unlock();
                changed.notify_all();

                for (auto& thread : threads)
                    thread.join();

                // Once rendering has begun, whatever goes wrong is a failure while rendering.
                if (failure != nullptr)
                {
                    try
                    {
                        std::rethrow_exception (failure);
                    }
                    catch (const RenderError& error)
                    {
                        throw std::runtime_error (error.what());
                    }
                }

                if (stopping)
                    throw Render::Cancelled();
            }

        private:
            void startStem (size_t worker, size_t index)
            {
                auto& stem = stems[index];

                try
                {
                    // Loaded only now, while the first stems render already.
                    if (instances[worker] == nullptr)
                        instances[worker] = PluginLoader::load (options, stem.sampleRate);

                    PluginLoader::configure (*instances[worker], options, stem.numChannels, stem.sampleRate,
                                             settingsFor (options, stem));
                }
                catch (...)
                {
                    const std::lock_guard guard (mutex);
                    fail (std::current_exception());
                    idle.push_back (worker);
                    return;
                }

                const std::lock_guard guard (mutex);
                assigned[worker] = index;
                changed.notify_all();
            }

            void work (size_t worker)
            {
                std::unique_lock lock (mutex);

                while (true)
                {
                    changed.wait (lock, [&] { return quitting || assigned.count (worker) != 0; });

                    if (quitting)
                        return;

                    const auto index = assigned[worker];
                    lock.unlock();

                    std::exception_ptr error;

                    try
                    {
                        renderStem (stems[index], *instances[worker], options, progress);
                    }
                    catch (const Render::Cancelled&)
                    {
                    }
                    catch (...)
                    {
                        error = std::current_exception();
                    }

                    lock.lock();

                    if (error != nullptr)
                        fail (error);

                    assigned.erase (worker);
                    idle.push_back (worker);
                    changed.notify_all();
                }
            }

            // The first failure is the one reported; the others stop because of it.
            void fail (std::exception_ptr error)
            {
                if (failure == nullptr)
                    failure = error;

                stopping = true;
            }

            std::vector<Stem>& stems;
            std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instances;
            const RenderOptions& options;
            const std::atomic<bool>& interrupted;

            Render::Progress progress;
            std::atomic<bool> stopping { false };
            std::mutex mutex;
            std::condition_variable changed;
            std::vector<size_t> idle;
            std::map<size_t, size_t> assigned; // worker -> stem
            bool quitting = false;
            std::exception_ptr failure;
            std::vector<std::thread> threads;
        };

        // The sum of the written stems, read back block by block and added in the stems'
        // order, so that the mix is exactly the sum of the files beside it whatever the
        // order in which they were rendered. A mono stem goes to both sides at full level.
        class Mixer
        {
        public:
            static constexpr int blockSize = 8192;

            explicit Mixer (const std::vector<Stem>& stemsToMix) : stems (stemsToMix)
            {
                for (const auto& stem : stems)
                    length = juce::jmax (length, stem.result.samples);
            }

            juce::int64 getLength() const { return length; }

            // `threads` add blocks up, each its own share; this thread writes them in order.
            float write (const juce::File& file,
                         const RenderOptions& options,
                         int threads,
                         const std::atomic<bool>& interrupted,
                         Render::ProgressBar& bar,
                         std::atomic<juce::int64>& done)
            {
                Render::WavWriter writer (file, stems.front().sampleRate, 2, options.bitDepth);
                const auto blocks = (length + blockSize - 1) / blockSize;
                slots.resize ((size_t) (2 * threads));
                std::vector<std::thread> adders;

                for (int first = 0; first < threads; ++first)
                    adders.emplace_back ([this, first, threads, blocks] { addBlocks (first, threads, blocks); });

                float peak = 0.0f;
                std::exception_ptr writeFailure;

                for (juce::int64 block = 0; block < blocks; ++block)
                {
                    auto& slot = slots[(size_t) (block % (juce::int64) slots.size())];
                    std::unique_lock lock (mutex);
                    changed.wait (lock, [&] { return stopping || (slot.ready && slot.block == block); });

                    if (stopping)
                        break;

                    lock.unlock();
                    const auto count = (int) juce::jmin ((juce::int64) blockSize, length - block * blockSize);
                    peak = juce::jmax (peak, slot.sum.getMagnitude (0, count));
                    const auto written = writer.get().writeFromAudioSampleBuffer (slot.sum, 0, count);
                    bar.update (done += count);
                    lock.lock();

                    if (! written || interrupted.load())
                    {
                        if (! written)
                            writeFailure = std::make_exception_ptr (std::runtime_error ("writing the mix failed"));

                        stopping = true;
                        changed.notify_all();
                        break;
                    }

                    slot.ready = false;
                    slot.block = -1;
                    changed.notify_all();
                }

                for (auto& adder : adders)
                    adder.join();

                for (auto error : { writeFailure, failure })
                    if (error != nullptr)
                        std::rethrow_exception (error);

                if (interrupted.load())
                    throw Render::Cancelled();

                writer.finish();
                return peak;
            }

        private:
            struct Slot
            {
                juce::AudioBuffer<float> sum { 2, blockSize };
                juce::int64 block = -1;
                bool ready = false;
            };

            void addBlocks (int first, int step, juce::int64 blocks)
            {
                try
                {
                    // Each adder reads through readers of its own, with small buffers: the
                    // reader asks for a few kilobytes at a time, and system calls cost more
                    // than copies here.
                    juce::OwnedArray<juce::AudioFormatReader> readers;
                    juce::WavAudioFormat wav;

                    for (const auto& stem : stems)
                    {
                        auto* reader = wav.createReaderFor (
                            new juce::BufferedInputStream (new juce::FileInputStream (stem.file->temporary()), 1 << 16,
                                                           true),
                            true);

                        if (reader == nullptr)
                            throw std::runtime_error ("cannot read back " + stem.output.getFullPathName().toStdString());

                        readers.add (reader);
                    }

                    juce::AudioBuffer<float> part (2, blockSize);

                    for (auto block = (juce::int64) first; block < blocks; block += step)
                    {
                        auto& slot = slots[(size_t) (block % (juce::int64) slots.size())];

                        {
                            std::unique_lock lock (mutex);
                            changed.wait (lock, [&] { return stopping || slot.block == -1; });

                            if (stopping)
                                return;

                            slot.block = block;
                        }

                        addBlock (block * blockSize, readers, part, slot.sum);

                        const std::lock_guard lock (mutex);
                        slot.ready = true;
                        changed.notify_all();
                    }
                }
                catch (...)
                {
                    const std::lock_guard lock (mutex);

                    if (failure == nullptr)
                        failure = std::current_exception();

                    stopping = true;
                    changed.notify_all();
                }
            }

            void addBlock (juce::int64 position,
                           juce::OwnedArray<juce::AudioFormatReader>& readers,
                           juce::AudioBuffer<float>& part,
                           juce::AudioBuffer<float>& sum) const
            {
                sum.clear();

                for (size_t i = 0; i < stems.size(); ++i)
                {
                    const auto available = juce::jmin ((juce::int64) blockSize, stems[i].result.samples - position);

                    if (available <= 0)
                        continue;

                    if (! readers[(int) i]->read (&part, 0, (int) available, position, true, true))
                        throw std::runtime_error ("reading back " + stems[i].output.getFullPathName().toStdString()
                                                  + " failed");

                    for (int channel = 0; channel < 2; ++channel)
                        sum.addFrom (channel, 0, part, stems[i].numChannels == 1 ? 0 : channel, 0, (int) available);
                }
            }

            const std::vector<Stem>& stems;
            juce::int64 length = 0;
            std::vector<Slot> slots;
            std::mutex mutex;
            std::condition_variable changed;
            bool stopping = false;
            std::exception_ptr failure;
        };
    }

    int run (const RenderOptions& options, const std::atomic<bool>& interrupted)
    {
        ParameterSettings::checkIds (options.settings);

        // Declared first, so that it goes last, after the temporary files inside it.
        OutputFolder outputFolder;

        auto stems = inspectStems (options);
        checkOutputs (options, stems);

        const auto sampleRate = stems.front().sampleRate;
        const auto workers = (size_t) juce::jmin ((int) stems.size(), options.jobs > 0 ? options.jobs : availableCores());
        // One instance per worker; the first one now, to check the bundle before anything
        // is written.
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances (workers);
        instances.front() = PluginLoader::load (options, sampleRate);

        int firstPair = 0;

        if (options.firstPair.has_value())
        {
            try
            {
                firstPair = (int) ParameterSettings::plainValue (*instances.front(), "channel", *options.firstPair);
            }
            catch (const RenderError& error)
            {
                throw RenderError (juce::String ("--first-pair takes what --set channel= takes; ") + error.what());
            }
        }

        for (size_t i = 0; i < stems.size(); ++i)
        {
            stems[i].pair = pairOf (firstPair, (int) i);
            stems[i].pairText = ParameterSettings::valueText (*instances.front(), "channel", stems[i].pair);
        }

        // The settings and the state, as the first stem will use them, are checked before
        // anything is written.
        PluginLoader::configure (*instances.front(), options, stems.front().numChannels, sampleRate,
                                 settingsFor (options, stems.front()));

        outputFolder.create (*options.outputFolder);

        // Every output starts as a temporary file beside its name, so nothing is in place
        // before everything has been rendered.
        for (auto& stem : stems)
            stem.file = std::make_unique<Render::OutputFile> (stem.output);

        std::optional<Render::OutputFile> mixFile, responseFile;

        if (options.mix.has_value())
            mixFile.emplace (*options.mix);

        if (options.response.has_value())
            responseFile.emplace (*options.response);

        juce::int64 total = 0, longest = 0;

        for (const auto& stem : stems)
        {
            total += stem.length;
            longest = juce::jmax (longest, stem.length);
        }

        if (mixFile.has_value())
            total += longest;

        for (const auto& stem : stems)
            if (stem.note.isNotEmpty())
                std::fprintf (stderr, "morvelle-render: %s\n", stem.note.toRawUTF8());

        std::atomic<juce::int64> done { 0 };
        Render::ProgressBar bar (Render::showProgress (options.progress, (double) total / sampleRate), total, sampleRate);

        Scheduler (stems, instances, options, interrupted).run (bar, done);
        instances.resize (1); // the first one measures the response

        std::optional<float> mixPeak;
        juce::int64 mixLength = 0;

        if (mixFile.has_value())
        {
            Mixer mixer (stems);
            mixLength = mixer.getLength();
            mixPeak = mixer.write (mixFile->temporary(), options, (int) workers, interrupted, bar, done);
        }

        bar.update (total);
        bar.finish();

        // One curve for each pair the stems used.
        juce::String responseSummary;

        if (responseFile.has_value())
        {
            std::vector<int> pairs;

            for (const auto& stem : stems)
                pairs.push_back (stem.pair);

            responseSummary = ResponseReport::write (options, *instances.front(), pairs, responseFile->temporary(),
                                                     interrupted);
        }

        instances.clear();

        if (interrupted.load())
            throw Render::Cancelled();

        // Nothing moves into place unless everything can.
        for (const auto& stem : stems)
            stem.file->checkCanCommit (options.force);

        for (const auto* file : { &mixFile, &responseFile })
            if (file->has_value())
                (*file)->checkCanCommit (options.force);

        for (auto& stem : stems)
            stem.file->commit (options.force);

        for (auto* file : { &mixFile, &responseFile })
            if (file->has_value())
                (*file)->commit (options.force);

        for (const auto& stem : stems)
        {
            auto line = "Wrote " + stem.output.getFullPathName() + ": " + juce::String (stem.result.audioSeconds, 2)
                        + " s, " + Render::describeFormat (stem.numChannels, sampleRate, options.bitDepth) + ", pair "
                        + quoted (stem.pairText) + "; peak in " + Render::decibels (stem.result.peakIn) + ", out "
                        + Render::decibels (stem.result.peakOut);

            if (options.bitDepth != 32 && stem.result.peakOut > 1.0f)
                line << " (clipped in the " << options.bitDepth << "-bit file)";

            std::printf ("%s\n", line.toRawUTF8());
        }

        if (mixPeak.has_value())
        {
            auto line = "Mix written to " + options.mix->getFullPathName() + ": "
                        + juce::String ((double) mixLength / sampleRate, 2) + " s, "
                        + Render::describeFormat (2, sampleRate, options.bitDepth) + ", " + juce::String (stems.size())
                        + (stems.size() == 1 ? " stem" : " stems") + "; peak " + Render::decibels (*mixPeak);

            if (*mixPeak > 1.0f)
                line << (options.bitDepth == 32 ? juce::String ("; warning: above 0 dBFS, it clips when played")
                                                 : "; warning: above 0 dBFS, clipped in the "
                                                       + juce::String (options.bitDepth) + "-bit file")
                     << " (lower --set output=)";

            std::printf ("%s\n", line.toRawUTF8());
        }

        outputFolder.keep();

        if (responseSummary.isNotEmpty())
            std::printf ("%s\n", responseSummary.toRawUTF8());

        return 0;
    }
}
