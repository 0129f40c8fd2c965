#include <background/retry_round_progress.hpp>

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>

namespace
{
    using orvane::internal::RetryRoundProgress;

    constexpr const char* too_many_skips =
        "[Orchestrator::process_queue] Too many skipped elements";

    /// Counts normal steps until one throws; returns how many passed, or
    /// `limit` when none threw.
    std::size_t normal_steps_before_stuck( RetryRoundProgress& progress, std::size_t limit )
    {
        for( std::size_t step = 0; step < limit; step++ )
        {
            try
            {
                progress.count_normal_step();
            }
            catch( const orvane::OpenOrvaneException& error )
            {
                EXPECT_EQ( std::string{ error.what() }, too_many_skips );
                return step;
            }
        }
        return limit;
    }

    TEST( RetryRoundProgress, normal_steps_after_a_round_are_bounded_by_its_defects )
    {
        const auto extra = RetryRoundProgress::MAX_EXTRA_NORMAL_STEPS;
        for( const std::size_t nb_defective : { 1u, 7u, 354u } )
        {
            SCOPED_TRACE( "defects " + std::to_string( nb_defective ) );
            RetryRoundProgress progress;
            progress.begin_round( nb_defective );
            EXPECT_EQ( normal_steps_before_stuck( progress, 10000 ), nb_defective + extra );
        }
    }

    TEST( RetryRoundProgress, normal_steps_before_the_first_round_are_not_bounded )
    {
        RetryRoundProgress progress;
        EXPECT_EQ( normal_steps_before_stuck( progress, 10000 ), 10000u );
        // Nor do they count against the first round.
        progress.begin_round( 3 );
        EXPECT_EQ( normal_steps_before_stuck( progress, 10000 ),
            3 + RetryRoundProgress::MAX_EXTRA_NORMAL_STEPS );
    }

    TEST( RetryRoundProgress, normal_steps_before_the_first_round_are_bounded_by_the_first_queue )
    {
        const auto extra = RetryRoundProgress::MAX_EXTRA_NORMAL_STEPS;
        for( const std::size_t nb_queued : { 0u, 6u, 280u } )
        {
            SCOPED_TRACE( "queued " + std::to_string( nb_queued ) );
            RetryRoundProgress progress{ nb_queued };
            EXPECT_EQ( normal_steps_before_stuck( progress, 10000 ), nb_queued + extra );
        }
        // A round that begins within the bound starts its own count.
        RetryRoundProgress progress{ 10 };
        EXPECT_EQ( normal_steps_before_stuck( progress, 10 + extra ), 10 + extra );
        progress.begin_round( 3 );
        EXPECT_EQ( normal_steps_before_stuck( progress, 10000 ), 3 + extra );
    }

    TEST( RetryRoundProgress, each_round_starts_its_own_count )
    {
        const auto extra = RetryRoundProgress::MAX_EXTRA_NORMAL_STEPS;
        RetryRoundProgress progress;
        // Rounds that lessen the defects, each followed by as many normal
        // steps as it allows.
        for( std::size_t nb_defective = 40; nb_defective > 30; nb_defective-- )
        {
            progress.begin_round( nb_defective );
            EXPECT_EQ( normal_steps_before_stuck( progress, nb_defective + extra ),
                nb_defective + extra );
        }
        // A round with more defects allows more steps than the fewest.
        progress.begin_round( 200 );
        EXPECT_EQ( normal_steps_before_stuck( progress, 10000 ), 200 + extra );
    }

    TEST( RetryRoundProgress, rounds_without_fewer_defects_are_bounded )
    {
        const auto max_rounds = RetryRoundProgress::MAX_ROUNDS_WITHOUT_PROGRESS;
        const auto rounds_before_stuck = []( RetryRoundProgress& progress,
                                             std::size_t nb_defective ) {
            for( unsigned round = 0; round < 1000; round++ )
            {
                try
                {
                    progress.begin_round( nb_defective );
                }
                catch( const orvane::OpenOrvaneException& error )
                {
                    EXPECT_EQ( std::string{ error.what() }, too_many_skips );
                    return round;
                }
            }
            return 1000u;
        };
        RetryRoundProgress progress;
        // The first round sets the fewest; the rounds that follow with as
        // many defects, or more, are without progress.
        EXPECT_EQ( rounds_before_stuck( progress, 50 ), max_rounds );

        RetryRoundProgress wandering;
        wandering.begin_round( 50 );
        for( unsigned round = 0; round + 2 < max_rounds; round++ )
        {
            wandering.begin_round( round % 2 == 0 ? 60 : 50 );
        }
        // A new fewest count starts the rounds without progress again.
        wandering.begin_round( 49 );
        EXPECT_EQ( rounds_before_stuck( wandering, 49 ), max_rounds - 1 );
    }
} // namespace
