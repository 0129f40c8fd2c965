/*
 * Implements ProgressLogger with its state held in Impl: atomic counters for the steps done and
 * announced, the start time, and a mutex over the throttled output. increment raises the done
 * counter and asks report to log. report prints at most once per REPORT_INTERVAL, except when the
 * last step is reached, and drops the line when another thread is already reporting. The
 * destructor takes the mutex, so no report is mid-output, and chooses a warning or an info closing
 * line by comparing the count of uncaught exceptions with the count at construction.
 */
#include <openorvane/basic/progress_logger.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>

#include <openorvane/basic/logger.hpp>

namespace orvane
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        constexpr auto REPORT_INTERVAL = std::chrono::seconds{ 1 };

        double seconds_since( Clock::time_point start )
        {
            return std::chrono::duration< double >( Clock::now() - start ).count();
        }
    } // namespace

    struct ProgressLogger::Impl
    {
        Impl( std::string_view title_in, index_t nb_steps_in )
            : title( title_in ), nb_steps( nb_steps_in )
        {
        }

        void report( index_t done, index_t total )
        {
            // Counters are atomic; the mutex only orders the output and the
            // throttling clock, and is skipped when another thread holds it.
            const std::unique_lock< std::mutex > locking{ mutex, std::try_to_lock };
            // A thread that meets contention skips its line instead of waiting; a later increment
            // reports the newer count.
            if( !locking.owns_lock() )
            {
                return;
            }
            const auto now = Clock::now();
            // Reaching the total is always logged, for example 100/100, even within a second of
            // the previous line.
            if( now - last_report < REPORT_INTERVAL && done != total )
            {
                return;
            }
            last_report = now;
            Logger::log_info( title, " ", done, "/", total );
        }

        const std::string title;
        // Exceptions in flight at construction: more of them at destruction
        // means the operation is being left by an exception.
        const int uncaught_at_start{ std::uncaught_exceptions() };
        const Clock::time_point start{ Clock::now() };
        std::atomic< index_t > current{ 0 };
        std::atomic< index_t > nb_steps;
        std::mutex mutex;
        // Starts at the start time, so the first progress line waits a full interval after the
        // "started" line; it relies on `start` being declared above it.
        Clock::time_point last_report{ start };
    };

    ProgressLogger::ProgressLogger( std::string_view title, index_t nb_steps )
        : impl_{ std::make_unique< Impl >( title, nb_steps ) }
    {
        Logger::log_info( impl_->title, " started" );
    }

    ProgressLogger::~ProgressLogger()
    {
        const std::lock_guard< std::mutex > locking{ impl_->mutex };
        if( std::uncaught_exceptions() > impl_->uncaught_at_start )
        {
            Logger::log_warn( impl_->title, " failed after ",
                seconds_since( impl_->start ), " s (", impl_->current.load(),
                "/", impl_->nb_steps.load(), " steps)" );
            return;
        }
        Logger::log_info( impl_->title, " completed in ",
            seconds_since( impl_->start ), " s (", impl_->current.load(), "/",
            impl_->nb_steps.load(), " steps)" );
    }

    index_t ProgressLogger::increment()
    {
        // fetch_add returns the prior value, so adding one gives each concurrent caller its own
        // distinct count.
        const auto done = impl_->current.fetch_add( 1 ) + 1;
        // The total is read afresh on each call, because increment_nb_steps may raise it
        // meanwhile.
        impl_->report( done, impl_->nb_steps.load() );
        return done;
    }

    index_t ProgressLogger::increment_nb_steps()
    {
        // As in increment, adding one to the prior value gives the new number of steps.
        return impl_->nb_steps.fetch_add( 1 ) + 1;
    }
} // namespace orvane
