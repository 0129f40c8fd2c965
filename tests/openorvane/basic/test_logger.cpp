/*
 * Tests the global Logger and ProgressLogger by reading what a LoggerCapture collects, as (level,
 * text) messages, while it is alive. The Logger tests check how mixed arguments are formatted, how
 * the level filters messages, that a nested capture hands messages back to the outer one when it
 * ends, and that concurrent logging loses nothing. The ProgressLogger tests check its opening and
 * closing lines after a normal run and after an exception. The level is global state shared by
 * every test, so LevelGuard saves it on entry and restores it on exit.
 */
#include <openorvane/basic/logger.hpp>
#include <openorvane/basic/progress_logger.hpp>

#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{
    using orvane::Logger;
    using orvane::LoggerCapture;

    /// Restores the global level at the end of a test.
    class LevelGuard
    {
    public:
        // Reads the level at construction, so any set_level call made later in the test is undone
        // when the guard leaves scope.
        LevelGuard() : level_( Logger::level() ) {}
        ~LevelGuard()
        {
            Logger::set_level( level_ );
        }

    private:
        Logger::Level level_;
    };

    TEST( Logger, capture_receives_formatted_messages_with_levels )
    {
        LevelGuard guard;
        // Trace is the lowest level, so all five calls below pass the filter and are captured in
        // call order.
        Logger::set_level( Logger::Level::trace );
        LoggerCapture capture;
        const std::string_view view{ "view" };
        Logger::log_trace( "t ", 1 );
        // Arguments are joined with no separator. A string_view prints as its text, and the double
        // 1e-7 prints as "1e-07". Likewise "e ", "s" and -3 become "e s-3".
        Logger::log_debug( "d ", view );
        Logger::log_info( "i ", 0.5 );
        Logger::log_warn( "w ", 1e-7 );
        Logger::log_error( "e ", std::string{ "s" }, -3 );
        const auto messages = capture.messages();
        ASSERT_EQ( messages.size(), 5u );
        const std::vector< std::pair< Logger::Level, std::string > > expected{
            { Logger::Level::trace, "t 1" }, { Logger::Level::debug, "d view" },
            { Logger::Level::info, "i 0.5" }, { Logger::Level::warn, "w 1e-07" },
            { Logger::Level::error, "e s-3" } };
        for( std::size_t i = 0; i < expected.size(); i++ )
        {
            EXPECT_EQ( messages[i].level, expected[i].first );
            EXPECT_EQ( messages[i].text, expected[i].second );
        }
        // count matches the level and the text together: the same text under info counts zero.
        EXPECT_EQ( capture.count( Logger::Level::warn, "w 1e-07" ), 1u );
        EXPECT_EQ( capture.count( Logger::Level::info, "w 1e-07" ), 0u );
    }

    TEST( Logger, level_filters_and_capture_restores_previous_sink )
    {
        LevelGuard guard;
        // At warn, info messages are dropped while warn and error messages pass.
        Logger::set_level( Logger::Level::warn );
        LoggerCapture outer;
        {
            // While inner lives it takes every message. The outer capture ends up holding only
            // "after", which shows it received nothing during this block.
            LoggerCapture inner;
            Logger::log_info( "dropped" );
            Logger::log_warn( "kept" );
            ASSERT_EQ( inner.messages().size(), 1u );
            EXPECT_EQ( inner.messages()[0].text, "kept" );
        }
        // Once inner is destroyed, messages reach the outer capture again.
        Logger::log_error( "after" );
        ASSERT_EQ( outer.messages().size(), 1u );
        EXPECT_EQ( outer.messages()[0].text, "after" );
        // The off level silences error messages too, so the outer count stays at one.
        Logger::set_level( Logger::Level::off );
        Logger::log_error( "silenced" );
        EXPECT_EQ( outer.messages().size(), 1u );
    }

    TEST( Logger, concurrent_logging_loses_nothing )
    {
        LoggerCapture capture;
        constexpr int NB_THREADS = 8;
        constexpr int NB_MESSAGES = 500;
        std::vector< std::thread > threads;
        for( int t = 0; t < NB_THREADS; t++ )
        {
            // Eight threads each log 500 warnings with no coordination. Every index appears once
            // per thread, so "message 7" must be counted 8 times and the total must be 4000.
            threads.emplace_back( [] {
                for( int i = 0; i < NB_MESSAGES; i++ )
                {
                    Logger::log_warn( "message ", i );
                }
            } );
        }
        for( auto& thread : threads )
        {
            thread.join();
        }
        EXPECT_EQ( capture.messages().size(), std::size_t{ NB_THREADS * NB_MESSAGES } );
        EXPECT_EQ( capture.count( Logger::Level::warn, "message 7" ),
            std::size_t{ NB_THREADS } );
    }

    TEST( ProgressLogger, concurrent_increments_are_all_counted )
    {
        LevelGuard guard;
        Logger::set_level( Logger::Level::info );
        LoggerCapture capture;
        constexpr orvane::index_t NB_THREADS = 8;
        constexpr orvane::index_t NB_STEPS = 1000;
        {
            // Starts with 0 planned steps. Each thread adds one planned step and one completed
            // step per iteration, giving 8000 of each. The two calls below each add one more and
            // return the new total, 8001, which the closing line reports as "(8001/8001 steps)".
            orvane::ProgressLogger progress{ "Model split", 0 };
            std::vector< std::thread > threads;
            for( orvane::index_t t = 0; t < NB_THREADS; t++ )
            {
                threads.emplace_back( [&progress] {
                    for( orvane::index_t i = 0; i < NB_STEPS; i++ )
                    {
                        progress.increment_nb_steps();
                        progress.increment();
                    }
                } );
            }
            for( auto& thread : threads )
            {
                thread.join();
            }
            EXPECT_EQ( progress.increment_nb_steps(), NB_THREADS * NB_STEPS + 1 );
            EXPECT_EQ( progress.increment(), NB_THREADS * NB_STEPS + 1 );
        }
        // The first message is the info-level "started" line written at construction. The last is
        // the closing line written when the progress logger left its scope.
        const auto messages = capture.messages();
        ASSERT_GE( messages.size(), 2u );
        EXPECT_EQ( messages.front().text, "Model split started" );
        EXPECT_EQ( messages.front().level, Logger::Level::info );
        const auto& closing = messages.back().text;
        EXPECT_EQ( closing.rfind( "Model split completed in ", 0 ), 0u ) << closing;
        EXPECT_NE( closing.find( "(8001/8001 steps)" ), std::string::npos ) << closing;
    }
    TEST( ProgressLogger, closes_as_failed_when_left_by_an_exception )
    {
        LevelGuard guard;
        Logger::set_level( Logger::Level::info );
        LoggerCapture capture;
        // Returns the last captured message. If nothing was captured it records a failure and
        // returns a default Message, so the checks that follow still run.
        const auto closing_line = [&capture] {
            const auto messages = capture.messages();
            EXPECT_FALSE( messages.empty() );
            return messages.empty() ? LoggerCapture::Message{} : messages.back();
        };

        const auto failing_operation = [] {
            // Two steps are planned and one is done before the throw. The destructor runs during
            // unwinding and closes at warn with "failed after" and "(1/2 steps)".
            orvane::ProgressLogger progress{ "Model split", 2 };
            progress.increment();
            throw std::runtime_error{ "out of memory" };
        };
        EXPECT_THROW( failing_operation(), std::runtime_error );
        auto closing = closing_line();
        EXPECT_EQ( closing.level, Logger::Level::warn );
        EXPECT_EQ( closing.text.rfind( "Model split failed after ", 0 ), 0u )
            << closing.text;
        EXPECT_NE( closing.text.find( "(1/2 steps)" ), std::string::npos )
            << closing.text;

        // A logger living entirely inside the handling of another exception
        // (here, a destructor run during unwinding) ends normally.
        capture.clear();
        // This progress logger is created and destroyed inside a destructor run by the unwinding.
        // The exception in flight began before the logger did, so the logger is expected to close
        // as completed, at info.
        struct LogsWhileUnwinding
        {
            ~LogsWhileUnwinding()
            {
                orvane::ProgressLogger progress{ "Cleanup", 1 };
                progress.increment();
            }
        };
        const auto failing_stage = [] {
            LogsWhileUnwinding cleanup;
            throw std::runtime_error{ "stage failed" };
        };
        EXPECT_THROW( failing_stage(), std::runtime_error );
        closing = closing_line();
        EXPECT_EQ( closing.level, Logger::Level::info );
        EXPECT_EQ( closing.text.rfind( "Cleanup completed in ", 0 ), 0u )
            << closing.text;
    }
} // namespace
