/*
 * Renders the stems in parallel. A scheduler on the calling thread hands stems, longest first, to
 * idle workers, loading and configuring each worker's instance on its own thread before signalling
 * the worker, whose thread only renders. A mutex and condition variable guard the idle list, the
 * assignments, `quitting` and the first failure, while the atomic `stopping` is shared with every
 * render through Progress::cancelled. The first failure stops the rest and is rethrown only after
 * all threads have joined.
 */
#include "ConsoleScheduler.h"

#include "InputFile.h"
#include "PluginLoader.h"
#include "RenderError.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <numeric>
#include <sched.h>
#include <thread>

namespace morvelle
{

namespace ConsoleRender
{
    int availableCores()
    {
        cpu_set_t cores;

        // Counts the cores this process may run on; the hardware count is the fallback, and either
        // is raised to at least 1.
        if (sched_getaffinity (0, sizeof (cores), &cores) == 0)
            return juce::jmax (1, CPU_COUNT (&cores));

        return juce::jmax (1, (int) std::thread::hardware_concurrency());
    }

    namespace
    {
        // Renders one stem on a worker thread with an instance already set up for it.
        void renderStem (Stem& stem,
                         juce::AudioPluginInstance& instance,
                         const RenderOptions& options,
                         const Render::Progress& progress)
        {
            auto opened = openInput (stem.input);
            // The render never goes past the end of the input, nor past the stem's planned length.
            const auto length = juce::jmin (stem.length, opened.length);
            Render::WavWriter writer (stem.file->temporary(), stem.sampleRate, stem.numChannels, options.bitDepth);

            const Render::Source source = [&] (juce::AudioBuffer<float>& block, juce::int64 position)
            {
                if (! opened.reader->read (&block, 0, block.getNumSamples(), position, true, true))
                    throw std::runtime_error ("reading " + stem.input.getFullPathName().toStdString()
                                              + " failed at sample " + std::to_string (position));
            };

            // The result, and its sample count, is what the mix and the summary lines use later.
            stem.result = Render::run (instance, source, stem.numChannels, length, stem.sampleRate, options.blockSize,
                                       writer.get(), progress);
            // Reached only when the render returned normally, so a failed or cancelled stem never
            // gets its header completed.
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
                // All workers share this one Progress, so a failure or an interruption that sets
                // `stopping` reaches every render in progress.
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
                // A stable sort keeps stems of equal length in their input order.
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
                        // The loop ends only when every worker is idle again, so no render is
                        // still running.
                        if (idle.size() == instances.size())
                            break;
                    }
                    else if (! idle.empty())
                    {
                        const auto worker = idle.back();
                        idle.pop_back();
                        // Unlocked while loading and configuring, which can take a while, so
                        // workers that finish meanwhile can still take the lock.
                        lock.unlock();
                        startStem (worker, order[next++]);
                        lock.lock();
                        continue;
                    }

                    // The timed wait lets the bar redraw and the interruption be noticed even when
                    // no worker signals.
                    changed.wait_for (lock, std::chrono::milliseconds (50));
                    lock.unlock();
                    bar.update (done.load());
                    lock.lock();
                }

                // Set under the lock and then signalled, so every waiting worker wakes and
                // returns.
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

                // Reached only without a failure, so here `stopping` can come only from the
                // interruption.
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
                // The map entry is what the worker waits for.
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
                        // Rendered without the lock; the scheduler touches this worker's entry
                        // only after it is erased.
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

                    // The entry is erased before the worker is marked idle, so run() counts it
                    // idle only once it holds no stem.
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
            // Atomic because the renders read it on the workers without taking the mutex.
            std::atomic<bool> stopping { false };
            std::mutex mutex;
            std::condition_variable changed;
            std::vector<size_t> idle;
            std::map<size_t, size_t> assigned; // worker -> stem
            bool quitting = false;
            std::exception_ptr failure;
            std::vector<std::thread> threads;
        };
    }

    void renderStems (std::vector<Stem>& stems,
                      std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instances,
                      const RenderOptions& options,
                      const std::atomic<bool>& interrupted,
                      Render::ProgressBar& bar,
                      std::atomic<juce::int64>& done)
    {
        Scheduler (stems, instances, options, interrupted).run (bar, done);
    }
}

} // namespace morvelle
